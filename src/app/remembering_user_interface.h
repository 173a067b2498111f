#pragma once

// A user interface that passes everything on to another and remembers the last message it
// showed, so that a run can repeat why it failed where the user will see it (a desktop notice).
// Not a recorder for tests: it keeps one message only.

#include <string>

#include "platform/user_interface.h"

class RememberingUserInterface final : public UserInterface {
  public:
    // Passes everything on to `shown`, which must outlive the object.
    explicit RememberingUserInterface(UserInterface& shown) : shown_(shown) {}

    // The text of the last ShowMessage, ShowAlert or ReportComError; empty before the first.
    const std::string& last_message() const { return last_message_; }

    void ShowMessage(const std::string& text) override;
    void ShowAlert(const std::string& text) override;
    void ReportComError(const Status& status) override;
    int WaitForPage(const std::string& url) override { return shown_.WaitForPage(url); }
    bool AskYesNo(const std::string& text, const std::string& caption) override {
        return shown_.AskYesNo(text, caption);
    }
    void OpenInViewer(const std::string& path) override { shown_.OpenInViewer(path); }
    std::string AskZipFileName() override { return shown_.AskZipFileName(); }
    void ShowNotice(const std::string& text) override { shown_.ShowNotice(text); }
    void BeginWait() override { shown_.BeginWait(); }
    void EndWait() override { shown_.EndWait(); }

  private:
    UserInterface& shown_;
    std::string last_message_;
};
