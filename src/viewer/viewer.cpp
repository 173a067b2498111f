/*
 * Answers every request of the viewer. Handle splits the target into path and query, checks the
 * secret in the first path segment, and routes the request to the search page, the browse page or
 * an entry read from a page's archive. Generated pages are wrapped by Frame and given headers by
 * Html or Text. Index calls are made under index_mutex_, and archive reads through archives_
 * happen outside it. An archived entry is served only when the index holds its page and the
 * archive resolves inside the page's archive folder.
 */
#include "viewer/viewer.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include "index/page_index.h"
#include "viewer/viewer_secret.h"
#include "viewer/viewer_text.h"
#include "viewer/zip_entry_reader.h"

namespace fs = std::filesystem;

namespace {

// These are the rows per search result page and per browse list; a page holding exactly this many
// rows gets a More link.
constexpr int kHitsPerPage = 50;
constexpr int kPagesPerList = 100;

constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:0 auto;max-width:60em;padding:1em;color:#222}"
    "header{display:flex;gap:1em;align-items:center;border-bottom:1px solid #ccc;"
    "padding-bottom:.5em}header form{flex:1;display:flex;gap:.5em}"
    "header input{flex:1;font-size:1.1em;padding:.3em}ol,ul{padding-left:1.2em}"
    "li{margin:.8em 0}.url{color:#060;font-size:.9em;word-break:break-all}"
    ".meta{color:#666;font-size:.85em}.snippet{margin:.2em 0}mark{background:#fe6}"
    "table{border-collapse:collapse}td,th{padding:.2em .8em;text-align:left}"
    ".error{color:#a00}nav{margin:1em 0}";

// These names appear in browse links and tables, and PeriodOf maps them back. The final return
// covers values outside the enumerators.
const char* PeriodName(ArchivePeriod period) {
    switch (period) {
        case ArchivePeriod::kDaily:
            return "daily";
        case ArchivePeriod::kMonthly:
            return "monthly";
        case ArchivePeriod::kAnnual:
            return "annual";
        case ArchivePeriod::kPermanent:
            return "permanent";
        case ArchivePeriod::kOther:
            return "other";
    }
    return "other";
}

std::optional<ArchivePeriod> PeriodOf(const std::string& name) {
    for (const ArchivePeriod period :
         {ArchivePeriod::kDaily, ArchivePeriod::kMonthly, ArchivePeriod::kAnnual,
          ArchivePeriod::kPermanent, ArchivePeriod::kOther}) {
        if (name == PeriodName(period)) return period;
    }
    return std::nullopt;
}

// Example: "12" gives 12; "", "-3", "1e2" and values beyond the int64 range give nothing.
std::optional<std::int64_t> Number(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// Plain-text answers, used for errors and redirects, still carry the page policy and nosniff. A
// newline is appended to the text.
ViewerResponse Text(int status, const std::string& text) {
    ViewerResponse response;
    response.status = status;
    response.content_type = "text/plain; charset=utf-8";
    response.headers = {{"Content-Security-Policy", kViewerPagePolicy},
                        {"X-Content-Type-Options", "nosniff"}};
    response.body = text + "\n";
    return response;
}

ViewerResponse Redirect(const std::string& location) {
    ViewerResponse response = Text(302, "See " + location);
    response.headers.emplace_back("Location", location);
    return response;
}

// Always returns at least one part and keeps empty parts. Example: "S/page/7/" gives "S", "page",
// "7", "".
std::vector<std::string_view> Split(std::string_view path, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t at = path.find(separator);
        parts.push_back(path.substr(0, at));
        if (at == path.npos) return parts;
        path.remove_prefix(at + 1);
    }
}

// The archive of `page`, resolved, when the viewer may serve it: the index holds it (under the
// very name the row gives, absolute and normal), and after every link is followed it still lies
// inside the row's archive folder.
std::optional<fs::path> ServableArchive(PageIndex& index, const IndexedPage& page) {
    const fs::path archive(page.archive_path);
    if (!archive.is_absolute() || archive.lexically_normal() != archive || page.folder.empty()) {
        return std::nullopt;
    }
    const Result<bool> held = index.HoldsArchive(page.archive_path);
    if (!held.ok() || !held.value()) return std::nullopt;
    std::error_code error;
    const fs::path real_archive = fs::canonical(archive, error);
    if (error) return std::nullopt;
    const fs::path real_folder = fs::canonical(fs::path(page.folder), error);
    if (error) return std::nullopt;
    // Both paths are canonical, so links were followed before the comparison. Example: folder
    // /data/arch with archive /data/arch/x.zip gives "x.zip", which is served; archive
    // /data/other/x.zip gives "../other/x.zip", which is refused.
    const fs::path inside = real_archive.lexically_relative(real_folder);
    if (inside.empty() || inside.is_absolute() || *inside.begin() == "..") return std::nullopt;
    return real_archive;
}

}  // namespace

// Returns the first header with exactly that name, compared case-sensitively, or empty text when
// there is none.
std::string ViewerResponse::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key == name) return value;
    }
    return {};
}

Viewer::Viewer(PageIndex& index, ZipArchiveCache& archives, std::string secret)
    : index_(index), archives_(archives), secret_(std::move(secret)) {}

// The secret is checked before the method, so a request without the secret gets 403 whatever its
// method. Example: "/S/page/7/a.html?x=1" gives the query "x=1" and the segments "S", "page", "7",
// "a.html".
ViewerResponse Viewer::Handle(std::string_view method, std::string_view target) {
    const std::size_t question = target.find('?');
    const std::string_view path = target.substr(0, question);
    const std::string_view query =
        question == target.npos ? std::string_view() : target.substr(question + 1);
    if (!path.starts_with('/')) return Text(400, "Bad request");
    const std::vector<std::string_view> segments = Split(path.substr(1), '/');
    // segments[0] always exists, since Split returns at least one part.
    if (!SecretMatches(segments[0], secret_)) {
        return Text(403, "Forbidden: this address lacks the viewer's secret.");
    }
    if (method != "GET" && method != "HEAD") return Text(405, "Only GET and HEAD are served");
    // "/S" alone, with no trailing slash, is redirected to the home path.
    if (segments.size() == 1) return Redirect(HomePath());
    for (const std::string_view segment : segments) {
        if (segment == ".." || segment == ".") return Text(400, "Bad request: dot segment");
    }
    const auto parameters = ParseQuery(query);
    if (!parameters) return Text(400, "Bad request: malformed query");

    // "/S/" is the search page. A missing offset means 0, and the cap of 1000000 keeps the cast to
    // int in range.
    if (segments.size() == 2 && segments[1].empty()) {
        const auto q = parameters->find("q");
        const auto offset = parameters->find("offset");
        const std::optional<std::int64_t> from =
            offset == parameters->end() ? 0 : Number(offset->second);
        if (!from || *from > 1000000) return Text(400, "Bad request: bad offset");
        return SearchPage(q == parameters->end() ? std::string() : q->second,
                          static_cast<int>(*from));
    }
    if (segments.size() == 2 && segments[1] == "browse") return BrowsePage(std::string(query));
    // In "/S/page/ID/rest", the segments after the id name the archive entry.
    if (segments.size() >= 3 && segments[1] == "page") {
        return ArchivedEntry(segments[2],
                             std::vector<std::string_view>(segments.begin() + 3, segments.end()));
    }
    return Text(404, "Not found");
}

std::string Viewer::PagePath(const IndexedPage& page) const {
    return HomePath() + PagePathBelowHome(page.id, page.entry_name);
}

// title and query are escaped here. content is inserted as given, so callers pass markup that is
// already escaped.
std::string Viewer::Frame(const std::string& title, const std::string& query,
                          const std::string& content) const {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"referrer\" content=\"no-referrer\"><title>" +
           EscapeHtml(title) + " - Kestrune</title><style>" + kStyle +
           "</style></head><body><header><strong>Kestrune</strong>"
           "<form method=\"get\" action=\"" +
           HomePath() +
           "\"><input type=\"search\" name=\"q\" placeholder=\"Search the archived pages\" "
           "value=\"" +
           EscapeHtml(query) +
           "\" autofocus><button type=\"submit\">Search</button></form><a href=\"" + HomePath() +
           "browse\">Browse</a></header>\n" + content + "</body></html>\n";
}

std::string Viewer::Hit(const IndexedPage& page, const std::string& snippet_html) const {
    // The label is the first non-empty of title, URL and entry name.
    const std::string& label =
        !page.title.empty() ? page.title : (!page.url.empty() ? page.url : page.entry_name);
    std::string meta = EscapeHtml(page.saved);
    if (!page.subfolder.empty()) meta += " &middot; " + EscapeHtml(page.subfolder);
    meta += std::string(" &middot; ") + PeriodName(page.period) + " &middot; " +
            EscapeHtml(fs::path(page.archive_path).filename().string());
    std::string html = "<li class=\"hit\"><a class=\"title\" href=\"" + EscapeHtml(PagePath(page)) +
                       "\">" + EscapeHtml(label) + "</a>";
    if (!page.url.empty()) html += "<div class=\"url\">" + EscapeHtml(page.url) + "</div>";
    html += "<div class=\"meta\">" + meta + "</div>";
    if (!snippet_html.empty()) html += "<p class=\"snippet\">" + snippet_html + "</p>";
    return html + "</li>\n";
}

namespace {

// Generated HTML gets no-store, while archived entries get private, no-cache. status is not set
// here and keeps the ViewerResponse default.
ViewerResponse Html(std::string body) {
    ViewerResponse response;
    response.content_type = "text/html; charset=utf-8";
    response.headers = {{"Content-Security-Policy", kViewerPagePolicy},
                        {"X-Content-Type-Options", "nosniff"},
                        {"Referrer-Policy", "no-referrer"},
                        {"Cache-Control", "no-store"}};
    response.body = std::move(body);
    return response;
}

}  // namespace

// An empty query shows the start text without touching the index.
ViewerResponse Viewer::SearchPage(const std::string& query, int offset) {
    if (query.empty()) {
        return Html(Frame("Search", query,
                          "<p>Type words that the page you are looking for holds; "
                          "<a href=\"" +
                              HomePath() +
                              "browse\">browse</a> the archives by "
                              "folder, subfolder and period.</p>"));
    }
    const Result<std::vector<SearchHit>> hits = [&] {
        const std::lock_guard<std::mutex> lock(index_mutex_);
        return index_.Search(query, kHitsPerPage, offset);
    }();
    if (!hits.ok()) {
        return Html(Frame("Search", query,
                          "<p class=\"error\">The search failed: " +
                              EscapeHtml(hits.status().message()) + "</p>"));
    }
    std::string content;
    if (hits.value().empty()) {
        content = "<p class=\"none\">No archived page matches.</p>";
    } else {
        // Example: offset 50 numbers the hits from 51, and a full page then links to offset 100.
        // When exactly 50 matches remain, that next page is empty.
        content = "<ol class=\"hits\" start=\"" + std::to_string(offset + 1) + "\">\n";
        for (const SearchHit& hit : hits.value())
            content += Hit(hit.page, SnippetHtml(hit.snippet));
        content += "</ol>\n";
    }
    if (static_cast<int>(hits.value().size()) == kHitsPerPage) {
        // The separator is written &amp; because the link sits inside an HTML attribute.
        content += "<nav><a rel=\"next\" href=\"" + HomePath() + "?q=" + PercentEncode(query) +
                   "&amp;offset=" + std::to_string(offset + kHitsPerPage) + "\">More</a></nav>";
    }
    return Html(Frame(query, query, content));
}

ViewerResponse Viewer::BrowsePage(const std::string& query_string) {
    const auto parameters = ParseQuery(query_string);
    BrowseFilter filter;
    filter.limit = kPagesPerList;
    const auto get = [&](const char* name) {
        const auto found = parameters->find(name);
        return found == parameters->end() ? std::string() : found->second;
    };
    filter.folder = get("folder");
    filter.subfolder = get("subfolder");
    // An empty period means every period. Any other value must be one of the names PeriodName
    // gives.
    if (const std::string period = get("period"); !period.empty()) {
        filter.period = PeriodOf(period);
        if (!filter.period) return Text(400, "Bad request: unknown period");
    }
    if (const std::string offset = get("offset"); !offset.empty()) {
        const std::optional<std::int64_t> from = Number(offset);
        if (!from || *from > 1000000) return Text(400, "Bad request: bad offset");
        filter.offset = static_cast<int>(*from);
    }
    // Both from one look at the index, so that the counts and the list agree.
    const auto [groups, pages] = [&] {
        const std::lock_guard<std::mutex> lock(index_mutex_);
        Result<std::vector<IndexGroup>> all_groups = index_.Groups();
        return std::pair(std::move(all_groups), index_.Browse(filter));
    }();
    if (!groups.ok() || !pages.ok()) {
        // When both calls fail, the groups' error is the one shown.
        const Status& failure = groups.ok() ? pages.status() : groups.status();
        return Html(Frame("Browse", "",
                          "<p class=\"error\">The index cannot be read: " +
                              EscapeHtml(failure.message()) + "</p>"));
    }
    // The whole URL is escaped once at the end for the href, which turns each & into &amp;. An
    // offset of 0 is left out.
    const auto link = [&](const std::string& folder, const std::string& subfolder,
                          const std::string& period, int offset) {
        std::string href = HomePath() + "browse?folder=" + PercentEncode(folder) +
                           "&subfolder=" + PercentEncode(subfolder) + "&period=" + period;
        if (offset > 0) href += "&offset=" + std::to_string(offset);
        return EscapeHtml(href);
    };
    std::string content =
        "<h2>Archives</h2>\n<table class=\"groups\"><tr><th>Folder</th>"
        "<th>Subfolder</th><th>Period</th><th>Pages</th></tr>\n";
    // Each group's page count links to the list of that folder, subfolder and period, from its
    // start.
    for (const IndexGroup& group : groups.value()) {
        content += "<tr><td>" + EscapeHtml(group.folder) + "</td><td>" +
                   EscapeHtml(group.subfolder) + "</td><td>" + PeriodName(group.period) +
                   "</td><td><a href=\"" +
                   link(group.folder, group.subfolder, PeriodName(group.period), 0) + "\">" +
                   std::to_string(group.pages) + "</a></td></tr>\n";
    }
    content += "</table>\n<h2>";
    if (filter.folder.empty() && filter.subfolder.empty() && !filter.period) {
        content += "Every page, newest first";
    } else {
        content += "Pages of " + EscapeHtml(filter.folder) +
                   (filter.subfolder.empty() ? "" : " " + EscapeHtml(filter.subfolder)) +
                   (filter.period ? std::string(" ") + PeriodName(*filter.period) : "") +
                   ", newest first";
    }
    content += "</h2>\n<ol class=\"pages\" start=\"" + std::to_string(filter.offset + 1) + "\">\n";
    for (const IndexedPage& page : pages.value()) content += Hit(page, "");
    content += "</ol>\n";
    // Paging follows the search page: a full list offers the next offset and keeps the filter.
    if (static_cast<int>(pages.value().size()) == filter.limit) {
        content +=
            "<nav><a rel=\"next\" href=\"" +
            link(filter.folder, filter.subfolder, filter.period ? PeriodName(*filter.period) : "",
                 filter.offset + filter.limit) +
            "\">More</a></nav>";
    }
    return Html(Frame("Browse", "", content));
}

ViewerResponse Viewer::ArchivedEntry(std::string_view id_text,
                                     const std::vector<std::string_view>& entry_segments) {
    // A non-numeric or negative id is answered as Not found, just like an unknown id.
    const std::optional<std::int64_t> id = Number(id_text);
    if (!id) return Text(404, "Not found");
    std::optional<IndexedPage> page;
    std::optional<fs::path> archive;
    {
        // Find and ServableArchive, which asks the index too, share one hold of the lock. The
        // archive read below runs without it.
        const std::lock_guard<std::mutex> lock(index_mutex_);
        Result<std::optional<IndexedPage>> found = index_.Find(*id);
        if (!found.ok()) return Text(500, "The index cannot be read: " + found.status().message());
        page = std::move(found).value();
        if (page) archive = ServableArchive(index_, *page);
    }
    if (!page) return Text(404, "No such page");
    if (!archive) return Text(404, "The archive of this page is not where the index says");
    // Example: "/S/page/7" and "/S/page/7/" both redirect to the page's own path.
    if (entry_segments.empty() || (entry_segments.size() == 1 && entry_segments[0].empty())) {
        return Redirect(PagePath(*page));
    }
    const std::optional<std::string> entry = EntryNameOf(entry_segments);
    if (!entry) return Text(400, "Bad request: not the name of an archive entry");
    Result<std::string> bytes = archives_.ReadEntry(*archive, *entry);
    if (!bytes.ok()) {
        // Only kZipNoSuchEntry gives 404. Any other read failure gives 500 with its message.
        const bool missing = bytes.status().code() == kZipNoSuchEntry;
        return Text(missing ? 404 : 500,
                    missing ? "Not in the archive: " + *entry
                            : "Cannot read the archive: " + bytes.status().message());
    }
    ViewerResponse response;
    // The content type comes from the entry name. The archived bytes get kArchivedPagePolicy
    // instead of the policy of generated pages.
    response.content_type = ContentTypeOf(*entry);
    response.headers = {{"Content-Security-Policy", kArchivedPagePolicy},
                        {"X-Content-Type-Options", "nosniff"},
                        {"Referrer-Policy", "no-referrer"},
                        {"Cache-Control", "private, no-cache"}};
    response.body = std::move(bytes).value();
    return response;
}
