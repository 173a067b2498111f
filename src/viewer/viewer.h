#pragma once

// The viewer's answers to requests, apart from any socket: the search page, the browse page and
// the archived pages with their resources, served straight from their archives. Every address
// starts with the secret ("/<secret>/..."); a request without it, or with another, is refused.

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class PageIndex;
class ZipArchiveCache;
struct IndexedPage;

// What archived pages are served under: no scripts, no request that leaves the viewer, no plugins,
// in a sandbox (no forms, no pop-ups, no top-level navigation).
inline constexpr const char* kArchivedPagePolicy =
    "sandbox; default-src 'self' data: 'unsafe-inline'; script-src 'none'; "
    "connect-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'";
// What the viewer's own pages are served under: their inline style and nothing else.
inline constexpr const char* kViewerPagePolicy =
    "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; base-uri 'none'; "
    "frame-ancestors 'none'";

struct ViewerResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;  // besides the content type
    std::string body;

    // The value of header `name` (exact case), or empty.
    std::string Header(std::string_view name) const;
};

class Viewer {
  public:
    // Answers from `index` and `archives`, both borrowed for the viewer's lifetime.
    Viewer(PageIndex& index, ZipArchiveCache& archives, std::string secret);
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    // The answer to request `method` `target` ("/<secret>/?q=word"). Safe to call from several
    // threads.
    ViewerResponse Handle(std::string_view method, std::string_view target);

    // The search page's path: "/<secret>/".
    std::string HomePath() const { return "/" + secret_ + "/"; }

  private:
    ViewerResponse SearchPage(const std::string& query, int offset);
    ViewerResponse BrowsePage(const std::string& query_string);
    ViewerResponse ArchivedEntry(std::string_view id_text,
                                 const std::vector<std::string_view>& entry_segments);
    // The path of page `page` in the viewer: "/<secret>/page/<id>/<entry>".
    std::string PagePath(const IndexedPage& page) const;
    std::string Frame(const std::string& title, const std::string& query,
                      const std::string& content) const;
    std::string Hit(const IndexedPage& page, const std::string& snippet_html) const;

    PageIndex& index_;
    ZipArchiveCache& archives_;
    std::string secret_;
    std::mutex index_mutex_;  // one call into the index at a time
};
