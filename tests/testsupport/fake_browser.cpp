/*
 * Each Browser call is appended to calls, then answered from the fields the test set.
 */
#include "testsupport/fake_browser.h"

#include "platform/document.h"

Result<std::vector<PageEntry>> FakeBrowser::Pages() {
    calls.push_back("Pages");
    return pages;
}

Result<PageEntry> FakeBrowser::ForegroundPage() {
    calls.push_back("ForegroundPage");
    return foreground;
}

Result<std::unique_ptr<Document>> FakeBrowser::OpenDocument(const std::string& target_id) {
    calls.push_back("OpenDocument " + target_id);
    const auto found = documents.find(target_id);
    // A target without a document answers with code -32001 and a message naming the id.
    if (found == documents.end()) return Status(-32001, "No target with id " + target_id + ".");
    // The factory runs on each call, so two opens of one target give separate documents.
    return std::unique_ptr<Document>(found->second());
}
