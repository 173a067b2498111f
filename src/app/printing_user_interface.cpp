/*
 * Every method of the batch user interface ends in Print, which writes one prefixed line and
 * flushes it.
 */
#include "app/printing_user_interface.h"

#include <ostream>
#include <utility>

#include "base/status.h"

PrintingUserInterface::PrintingUserInterface(std::ostream& out,
                                             std::function<void(std::chrono::milliseconds)> pause)
    : out_(out), pause_(std::move(pause)) {}

void PrintingUserInterface::Print(const std::string& text) {
    out_ << "kestrune: " << text << '\n';
    // The flush puts each message out at once, even on a buffered stream and before a long step
    // follows.
    out_.flush();
}

void PrintingUserInterface::ShowMessage(const std::string& text) { Print(text); }

void PrintingUserInterface::ShowAlert(const std::string& text) { Print(text); }

void PrintingUserInterface::ReportComError(const Status& status) { Print(ResultCodeText(status)); }

int PrintingUserInterface::WaitForPage(const std::string& url) {
    Print("waiting for " + url + " to finish loading");
    // With wait_answer left at 0 the caller looks at the page again, so each round of a long load
    // costs about a second and prints one line.
    pause_(std::chrono::seconds(1));
    return wait_answer;
}

bool PrintingUserInterface::AskYesNo(const std::string& text, const std::string& caption) {
    Print(caption + ": " + text + " No (a batch run answers No)");
    return false;
}

void PrintingUserInterface::OpenInViewer(const std::string& path) {
    Print("preview not opened in a batch run: " + path);
}

std::string PrintingUserInterface::AskZipFileName() {
    Print("no archive file can be chosen in a batch run");
    // The empty name is the cancel answer.
    return std::string();
}

void PrintingUserInterface::ShowNotice(const std::string& text) {
    if (!text.empty()) Print(text);
}
