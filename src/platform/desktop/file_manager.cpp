#include "platform/desktop/file_manager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace {

// Long enough for a file manager that the bus starts on demand.
constexpr int kShowItemsTimeoutMs = 5000;

}  // namespace

void ShowArchivedPage(const std::string& archive_path) {
    const QString path = QString::fromStdString(archive_path);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
        if (bus.call(call, QDBus::Block, kShowItemsTimeoutMs).type() ==
            QDBusMessage::ReplyMessage) {
            return;
        }
    }
    // The folder still opens where no file manager offers the service.
    QProcess::startDetached(QStringLiteral("xdg-open"), {QFileInfo(path).absolutePath()});
}
