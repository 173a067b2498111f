/*
 * Shows a notice through the freedesktop notification service on the session bus. When the notice
 * can offer its action, the call blocks in a local event loop until the action is taken, the
 * notice closes, the run is cancelled or a time bound passes. ShowDesktopNotice first asks the
 * service for its capabilities, which decide whether the body is escaped and whether an action is
 * offered, and then sends Notify. NoticeWatch receives the service's ActionInvoked and
 * NotificationClosed signals, quits the loop for the notice it follows and records whether the
 * action was taken.
 */
#include "platform/desktop/desktop_notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include "platform/desktop_notice.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The action key sent with Notify and matched in OnActionInvoked; "default" is the key of a click
// on the notice itself.
const QString kShowAction = QStringLiteral("show-in-folder");
// Long enough for a notification service that the bus starts on demand.
constexpr int kCallTimeoutMs = 5000;
// How often the wait checks options.cancelled, so a stop request ends it within about 100 ms.
constexpr std::chrono::milliseconds kCancelPoll{100};

// Follows one notice until the user takes its action or it closes.
class NoticeWatch final : public QObject {
    Q_OBJECT

  public:
    explicit NoticeWatch(QEventLoop& loop) : loop_(loop) {}

    // Until this runs, id_ stays 0 and every signal is ignored.
    void Follow(uint id) { id_ = id; }
    bool action_taken() const { return action_taken_; }

  public slots:
    // The service is shared by all applications, so a signal for another notice, or with a key
    // this file did not register, leaves the wait running.
    void OnActionInvoked(uint id, const QString& action) {
        if (id != id_ || (action != kShowAction && action != QStringLiteral("default"))) return;
        action_taken_ = true;
        loop_.quit();
    }
    // A notice closed without its action also ends the wait, with action_taken_ still false.
    void OnClosed(uint id, uint /*reason*/) {
        if (id == id_) loop_.quit();
    }

  private:
    QEventLoop& loop_;
    uint id_ = 0;  // the service never hands out 0
    bool action_taken_ = false;
};

}  // namespace

void ShowDesktopNotice(const DesktopNotice& notice, const NoticeOptions& options) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // A failed or timed-out call means no service answers, so nothing is shown.
    const QDBusReply<QStringList> capabilities =
        bus.call(QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                QStringLiteral("GetCapabilities")),
                 QDBus::Block, kCallTimeoutMs);
    if (!capabilities.isValid()) return;
    const bool offers_action =
        !notice.archive_path.empty() && capabilities.value().contains(QStringLiteral("actions"));

    QString body = QString::fromStdString(notice.body);
    // Where the service reads markup, a "<" or "&" of a page title or path must stay text.
    if (capabilities.value().contains(QStringLiteral("body-markup"))) body = body.toHtmlEscaped();
    QStringList actions;
    QVariantMap hints{
        {QStringLiteral("desktop-entry"), QStringLiteral("kestrune")},
        {QStringLiteral("category"), notice.archive_path.empty()
                                         ? QStringLiteral("transfer.error")
                                         : QStringLiteral("transfer.complete")},
    };
    if (offers_action) {
        const QString label = notice.page_address.empty() ? QStringLiteral("Show in Folder")
                                                          : QStringLiteral("Open Page");
        // The list alternates key and label. Pairing "default" with the same label makes a click
        // on the notice do what the button does.
        actions = {QStringLiteral("default"), label, kShowAction, label};
        hints.insert(QStringLiteral("transient"), true);
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Notify's arguments in order: application name, replaced id (0 for a new notice), icon,
    // summary, body, actions, hints and timeout.
    call << QStringLiteral("Kestrune") << uint{0} << QStringLiteral("kestrune")
         << QString::fromStdString(notice.summary) << body << actions << hints
         << int{-1};  // the service's own display time

    QEventLoop loop;
    NoticeWatch watch(loop);
    // Followed before the notice exists, so that an answer at once is not missed.
    if (offers_action) {
        bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), &watch,
                    SLOT(OnActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), &watch,
                    SLOT(OnClosed(uint, uint)));
    }
    const QDBusReply<uint> id = bus.call(call, QDBus::Block, kCallTimeoutMs);
    // Without an action there is nothing to wait for, and the notice stays up on the service's
    // terms.
    if (!id.isValid() || !offers_action) return;
    watch.Follow(id.value());

    // Ends the wait after options.action_wait even if the service never signals.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(options.action_wait);
    QTimer poll;
    // An empty cancelled never ends the wait.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (options.cancelled && options.cancelled()) loop.quit();
    });
    poll.start(kCancelPoll);
    loop.exec();
    if (!watch.action_taken()) return;
    // The page address is used only when open_page is set; otherwise the action falls back to
    // show_archive.
    if (!notice.page_address.empty() && options.open_page) {
        options.open_page(notice.page_address);
    } else if (options.show_archive) {
        options.show_archive(notice.archive_path);
    }
}

#include "desktop_notifications.moc"
