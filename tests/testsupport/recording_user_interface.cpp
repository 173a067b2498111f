/*
 * Fakes every UserInterface call for tests. Messages, alerts, questions and notices go into
 * `shown` in call order, each tagged with its kind. Each call that needs an answer takes the front
 * of its own scripted deque, so answers come back in the order the test pushed them.
 */
#include "testsupport/recording_user_interface.h"

#include "base/status.h"

void RecordingUserInterface::ShowMessage(const std::string& text) {
    shown.push_back({Shown::kMessage, text});
}

void RecordingUserInterface::ShowAlert(const std::string& text) {
    shown.push_back({Shown::kAlert, text});
}

void RecordingUserInterface::ReportComError(const Status& status) {
    shown.push_back({Shown::kComError, ResultCodeText(status)});
}

int RecordingUserInterface::WaitForPage(const std::string& url) {
    waited_for.push_back(url);
    if (wait_answers.empty()) return -1;
    const int answer = wait_answers.front();
    wait_answers.pop_front();
    return answer;
}

bool RecordingUserInterface::AskYesNo(const std::string& text, const std::string& caption) {
    // The caption and text are joined into one entry: caption "Save" with text "Replace?" is
    // recorded as "Save: Replace?".
    shown.push_back({Shown::kQuestion, caption + ": " + text});
    if (yes_no_answers.empty()) return false;
    const bool answer = yes_no_answers.front();
    yes_no_answers.pop_front();
    return answer;
}

void RecordingUserInterface::OpenInViewer(const std::string& path) { viewed.push_back(path); }

std::string RecordingUserInterface::AskZipFileName() {
    ++zip_file_names_asked;
    if (zip_file_names.empty()) return {};
    std::string name = zip_file_names.front();
    zip_file_names.pop_front();
    return name;
}

// wait_depth goes back down in EndWait while waits_begun only ever rises, so a test can check both
// that the waits were balanced and how many there were.
void RecordingUserInterface::BeginWait() {
    ++wait_depth;
    ++waits_begun;
}

void RecordingUserInterface::EndWait() { --wait_depth; }

void RecordingUserInterface::ShowNotice(const std::string& text) {
    if (!text.empty()) shown.push_back({Shown::kNotice, text});
    if (on_notice) on_notice(text);
}
