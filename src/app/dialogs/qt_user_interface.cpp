#include "app/dialogs/qt_user_interface.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QUrl>
#include <iostream>

#include "app/dialogs/wait_for_page.h"
#include "base/status.h"

namespace {

// A message box with no owner, kept above every other window, the browser included.
int RunTopMostBox(QMessageBox::Icon icon, const std::string& caption, const std::string& text,
                  QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text), buttons);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // Texts from the browser and the file system are never markup.
    box.setTextFormat(Qt::PlainText);
    return box.exec();
}

}  // namespace

void ShowTopMostMessage(const std::string& caption, const std::string& text) {
    RunTopMostBox(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
}

QtUserInterface::QtUserInterface() = default;

QtUserInterface::~QtUserInterface() = default;

void QtUserInterface::ShowNotice(const std::string& text) {
    if (text.empty()) {
        notice_.reset();
        return;
    }
    std::cerr << "kestrune: " << text << std::endl;
    if (!notice_) {
        notice_ = std::make_unique<QLabel>();
        notice_->setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
        notice_->setWindowTitle(QStringLiteral("Kestrune"));
        notice_->setTextFormat(Qt::PlainText);
        notice_->setMargin(12);
    }
    notice_->setText(QString::fromStdString(text));
    notice_->adjustSize();
    notice_->show();
    // The wait that follows blocks the event loop; let the notice show first.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtUserInterface::ShowMessage(const std::string& text) { ShowTopMostMessage("Morlakin", text); }

void QtUserInterface::ShowAlert(const std::string& text) { ShowTopMostMessage("!!!", text); }

void QtUserInterface::ReportComError(const Status& status) { ShowMessage(ResultCodeText(status)); }

int QtUserInterface::WaitForPage(const std::string& url) { return ::WaitForPage(url); }

bool QtUserInterface::AskYesNo(const std::string& text, const std::string& caption) {
    return RunTopMostBox(QMessageBox::Question, caption, text,
                         QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void QtUserInterface::OpenInViewer(const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

std::string QtUserInterface::AskZipFileName() {
    // Asks before an existing file is chosen, as the platform's save dialog does by default.
    return QFileDialog::getSaveFileName(nullptr, QStringLiteral("Enter a ZIP file name !"),
                                        QStringLiteral("MyArchive.zip"),
                                        QStringLiteral("ZIP archives (*.ZIP *.zip)"))
        .toStdString();
}

void QtUserInterface::BeginWait() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The work that follows blocks the event loop; let the cursor change show first.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtUserInterface::EndWait() { QApplication::restoreOverrideCursor(); }
