#pragma once

// The user interface of a run with the main dialog: message boxes above all other windows, the
// wait-for-page box, notices of what it waits for, the preview in the user's viewer, the save-file
// dialog and the wait cursor.

#include <QMessageBox>
#include <memory>
#include <string>

#include "platform/user_interface.h"

class QLabel;

class QtUserInterface final : public UserInterface {
  public:
    QtUserInterface();
    ~QtUserInterface() override;
    QtUserInterface(const QtUserInterface&) = delete;
    QtUserInterface& operator=(const QtUserInterface&) = delete;

    void ShowMessage(const std::string& text) override;
    void ShowAlert(const std::string& text) override;
    void ReportComError(const Status& status) override;
    int WaitForPage(const std::string& url) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    void OpenInViewer(const std::string& path) override;
    std::string AskZipFileName() override;
    // Prints the notice on standard error (for a terminal the dialog was started from) and shows
    // it in a small window above the others, which the work that follows cannot hide.
    void ShowNotice(const std::string& text) override;
    void BeginWait() override;
    void EndWait() override;

  private:
    std::unique_ptr<QLabel> notice_;
};

// Shows a message box with no owner, no icon and one OK button above all other windows, and
// returns when it is closed.
void ShowTopMostMessage(const std::string& caption, const std::string& text);
