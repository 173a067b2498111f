#pragma once

// A browser without a process: its pages, the page in front and each page's document are fields
// the test sets, and every call is recorded in order.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "platform/browser.h"

class FakeBrowser : public Browser {
  public:
    Result<std::vector<PageEntry>> Pages() override;
    Result<PageEntry> ForegroundPage() override;
    // A fresh document from `documents`, or a failure for a target without one.
    Result<std::unique_ptr<Document>> OpenDocument(const std::string& target_id) override;

    Result<std::vector<PageEntry>> pages = std::vector<PageEntry>{};
    Result<PageEntry> foreground = Status(-1, "No page of the browser is in front.");
    // Target id -> the page's document, made anew for each OpenDocument.
    std::map<std::string, std::function<std::unique_ptr<Document>()>> documents;
    // "Pages", "ForegroundPage" and "OpenDocument <target id>", in the order of the calls.
    std::vector<std::string> calls;
};
