#pragma once

// The user interface of a batch run, which has no window: every message goes to a stream (the
// program's standard error), prefixed "kestrune: ", and every question gets the answer that lets
// a run without a user end safely. Not for runs where a user can answer.

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>

#include "platform/user_interface.h"

class PrintingUserInterface final : public UserInterface {
  public:
    // Prints to `out`, which must outlive the object. `pause` waits as the wait-for-page dialog
    // would before it closes itself.
    PrintingUserInterface(std::ostream& out, std::function<void(std::chrono::milliseconds)> pause);

    void ShowMessage(const std::string& text) override;
    void ShowAlert(const std::string& text) override;
    void ReportComError(const Status& status) override;
    // Says that the page is still loading, pauses a second, and answers `wait_answer`: 0 (the
    // dialog closed itself, so the page is looked at again) unless set otherwise.
    int WaitForPage(const std::string& url) override;
    // Prints the question and answers No.
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    // Prints the path; nothing is opened.
    void OpenInViewer(const std::string& path) override;
    // Says that no file can be chosen, and cancels.
    std::string AskZipFileName() override;
    // Prints the notice (an empty one takes nothing away from a terminal, so prints nothing).
    void ShowNotice(const std::string& text) override;
    void BeginWait() override {}
    void EndWait() override {}

    int wait_answer = 0;

  private:
    void Print(const std::string& text);

    std::ostream& out_;
    std::function<void(std::chrono::milliseconds)> pause_;
};
