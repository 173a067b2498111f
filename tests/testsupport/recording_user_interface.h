#pragma once

// A user interface that shows nothing: it records every message, answers the wait-for-page dialog
// from a script, and tracks the wait cursor.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/user_interface.h"

class RecordingUserInterface : public UserInterface {
  public:
    struct Shown {
        enum Kind { kMessage, kAlert, kComError, kQuestion, kNotice } kind;
        std::string text;
        bool operator==(const Shown&) const = default;
    };

    void ShowMessage(const std::string& text) override;
    void ShowAlert(const std::string& text) override;
    // Records the text the user would read for the failure.
    void ReportComError(const Status& status) override;
    // Takes the next scripted answer; -1 (cancel) when the script has run out, so that a test
    // that did not expect the dialog cannot loop forever.
    int WaitForPage(const std::string& url) override;
    // Records the question and takes the next scripted answer; No when the script has run out.
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    void OpenInViewer(const std::string& path) override;
    // Takes the next scripted path; a cancel (empty) when the script has run out.
    std::string AskZipFileName() override;
    // Records a notice that is not empty, then calls on_notice with it (whatever it is).
    void ShowNotice(const std::string& text) override;
    void BeginWait() override;
    void EndWait() override;

    // Answers for the coming WaitForPage, AskYesNo and AskZipFileName calls, in order.
    std::deque<int> wait_answers;
    std::deque<bool> yes_no_answers;
    std::deque<std::string> zip_file_names;

    std::function<void(const std::string&)> on_notice;

    std::vector<Shown> shown;
    std::vector<std::string> waited_for;  // the URL of every WaitForPage call
    std::vector<std::string> viewed;      // the path of every OpenInViewer call
    int zip_file_names_asked = 0;
    int wait_depth = 0;  // BeginWait calls not yet ended
    int waits_begun = 0;
};
