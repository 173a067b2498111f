#pragma once

// The user's browser as the program meets it: the open pages (the window list), the page in
// front, and the live document of a page. The real one speaks Chromium's DevTools protocol; tests
// use fakes. Every call crosses a process boundary and can fail; a failure is a Status.

#include <memory>
#include <string>
#include <vector>

#include "base/status.h"

class Document;

// One open page (a tab).
struct PageEntry {
    std::string target_id;
    std::string title;
    std::string url;
    bool operator==(const PageEntry&) const = default;
};

class Browser {
  public:
    virtual ~Browser() = default;

    // The open pages, most recently activated first; browser-internal pages left out.
    virtual Result<std::vector<PageEntry>> Pages() = 0;
    // The page in front: the one whose document has focus, else the most recently activated
    // visible one. A failure when no page can be found.
    virtual Result<PageEntry> ForegroundPage() = 0;
    // The live document of the page `target_id`, for one save.
    virtual Result<std::unique_ptr<Document>> OpenDocument(const std::string& target_id) = 0;
};
