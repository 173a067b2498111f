// kestrune-desktop.so: the desktop side of the program, made with Qt.

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QTimer>
#include <memory>
#include <optional>

#include "app/desktop_side.h"
#include "app/dialogs/dialog_instance.h"
#include "app/dialogs/main_dialog.h"
#include "app/dialogs/qt_user_interface.h"
#include "app/dialogs/save_progress_window.h"
#include "platform/desktop/desktop_notifications.h"
#include "platform/desktop/file_chooser.h"
#include "platform/desktop/file_manager.h"

namespace {

// Closes every open dialog as its Cancel would: now, and any that a closing one leads to.
void RejectDialogs() {
    const auto reject_all = [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(widget);
            if (dialog != nullptr && dialog->isVisible()) dialog->reject();
        }
    };
    reject_all();
    auto* again = new QTimer(qApp);
    QObject::connect(again, &QTimer::timeout, reject_all);
    again->start(100);
}

class QtDesktopSide final : public DesktopSide {
  public:
    QtDesktopSide(int* argc, char** argv) : argc_(*argc), argv_(argv) {}

    DialogStart StartDialogRun() override {
        // The desktop's own file chooser where a desktop portal offers it.
        SelectFileChooserTheme();
        application_.emplace(argc_, argv_);
        QApplication::setApplicationName(QStringLiteral("kestrune"));
        QApplication::setDesktopFileName(QStringLiteral("kestrune"));
        // One dialog per user and display: a second press of the shortcut raises the first.
        instance_.emplace(DialogInstancePath());
        switch (instance_->TryClaim()) {
            case DialogInstance::Claim::kFirst:
                QObject::connect(&*instance_, &DialogInstance::raiseRequested, &RaiseOpenWindows);
                break;
            case DialogInstance::Claim::kRaised:
                return {.claim = Claim::kRaised, .lock_file = {}};
            case DialogInstance::Claim::kNotAnswering:
                return {.claim = Claim::kNotAnswering,
                        .lock_file = DialogInstancePath().toStdString() + ".lock"};
        }
        ui_.emplace();
        save_window_.emplace();
        return {.claim = Claim::kFirst, .lock_file = {}};
    }

    UserInterface& ui() override { return *ui_; }
    CancellableProgress& progress_window() override { return *save_window_; }
    bool CancelRequested() override { return save_window_ && save_window_->CancelRequested(); }

    bool RunMainDialog(const MainDialogMembers& start, const std::string& documents_folder,
                       const SaveCommand& save) override {
        const bool saved = ::RunMainDialog(*ui_, start, documents_folder, save);
        // The dialog has gone: a later start gets one of its own while this run's notice is up.
        instance_.reset();
        return saved;
    }

    void CancelDialogs() override {
        QMetaObject::invokeMethod(qApp, RejectDialogs, Qt::QueuedConnection);
    }

    void ShowNotice(const DesktopNotice& notice,
                    const std::function<void(const std::string&)>& open_page,
                    const std::function<bool()>& cancelled) override {
        // Notices go over the session bus, which Qt reaches through an application object: a
        // run without the dialog makes one when it first shows a notice.
        if (QCoreApplication::instance() == nullptr) {
            notice_application_ = std::make_unique<QCoreApplication>(argc_, argv_);
        }
        ShowDesktopNotice(
            notice,
            {.show_archive = ShowArchivedPage, .open_page = open_page, .cancelled = cancelled});
    }

  private:
    int& argc_;
    char** argv_;
    // In the order they are made; they go in the reverse.
    std::optional<QApplication> application_;
    std::optional<QtUserInterface> ui_;
    std::optional<DialogInstance> instance_;
    std::optional<SaveProgressWindow> save_window_;
    std::unique_ptr<QCoreApplication> notice_application_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) DesktopSide* kestrune_make_desktop_side(
    int* argc, char** argv) {
    return new QtDesktopSide(argc, argv);
}
