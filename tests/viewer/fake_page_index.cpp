/*
 * Keeps saved pages in a public vector and answers the index's queries by scanning that vector in
 * insertion order. Tests can fill `pages` directly or through Insert, and can read back in
 * `searched` what the viewer asked. Search and Browse return pages with their text cleared, while
 * Find and FindEntry return the stored copy whole.
 */
#include "viewer/fake_page_index.h"

#include <algorithm>
#include <cctype>

namespace {

// The cast to unsigned char is needed because std::tolower on a negative char is undefined. Each
// byte is folded in place, so offsets in the lowered text are also valid in the original.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::int64_t FakePageIndex::Insert(IndexedPage page) {
    // Ids run 1, 2, 3 in the order pages arrive through Insert; Add takes this path too.
    page.id = static_cast<std::int64_t>(pages.size()) + 1;
    pages.push_back(page);
    return page.id;
}

Status FakePageIndex::Add(const IndexedPage& page) {
    Insert(page);
    return Status::Ok();
}

Result<std::vector<SearchHit>> FakePageIndex::Search(const std::string& query, int limit,
                                                     int offset) {
    searched.push_back(query);
    std::vector<SearchHit> hits;
    int skipped = 0;
    for (const IndexedPage& page : pages) {
        const std::size_t at = Lower(page.text).find(Lower(query));
        // An empty query matches no page at all.
        if (query.empty() || at == std::string::npos) continue;
        // The offset counts matching pages, not all pages. The limit is checked only after the
        // offset, so a limit of 0 returns nothing.
        if (skipped++ < offset) continue;
        if (static_cast<int>(hits.size()) == limit) break;
        IndexedPage found = page;
        found.text.clear();
        // For the text "The Zebra crossing" and the query "zebra", at is 4 and the snippet is "The
        // " + start marker + "Zebra" + end marker + " crossing", so the page's own letter case is
        // kept.
        hits.push_back({found, page.text.substr(0, at) + kSnippetMatchStart +
                                   page.text.substr(at, query.size()) + kSnippetMatchEnd +
                                   page.text.substr(at + query.size())});
    }
    return hits;
}

Result<std::vector<IndexedPage>> FakePageIndex::Browse(const BrowseFilter& filter) {
    std::vector<IndexedPage> listed;
    for (const IndexedPage& page : pages) {
        if ((!filter.folder.empty() && page.folder != filter.folder) ||
            (!filter.subfolder.empty() && page.subfolder != filter.subfolder) ||
            (filter.period && page.period != *filter.period)) {
            continue;
        }
        listed.push_back(page);
        listed.back().text.clear();
    }
    // `saved` is compared as a string, newest first, and pages with the same time put the higher
    // id first.
    std::sort(listed.begin(), listed.end(), [](const IndexedPage& a, const IndexedPage& b) {
        return a.saved != b.saved ? a.saved > b.saved : a.id > b.id;
    });
    // Both ends are clamped to the list size, so 3 pages with offset 5 give from 3, to 3 and an
    // empty list.
    const auto from = std::min<std::size_t>(listed.size(), static_cast<std::size_t>(filter.offset));
    const auto to =
        std::min<std::size_t>(listed.size(), from + static_cast<std::size_t>(filter.limit));
    return std::vector<IndexedPage>(listed.begin() + static_cast<std::ptrdiff_t>(from),
                                    listed.begin() + static_cast<std::ptrdiff_t>(to));
}

Result<std::vector<IndexGroup>> FakePageIndex::Groups() {
    std::vector<IndexGroup> groups;
    for (const IndexedPage& page : pages) {
        // Groups keep the order of their first page, and each further page adds one to its group's
        // count.
        const auto same = std::find_if(groups.begin(), groups.end(), [&](const IndexGroup& g) {
            return g.folder == page.folder && g.subfolder == page.subfolder &&
                   g.period == page.period;
        });
        if (same != groups.end()) {
            ++same->pages;
        } else {
            groups.push_back({page.folder, page.subfolder, page.period, 1});
        }
    }
    return groups;
}

Result<std::optional<IndexedPage>> FakePageIndex::Find(std::int64_t id) {
    for (const IndexedPage& page : pages) {
        if (page.id == id) return std::optional<IndexedPage>(page);
    }
    return std::optional<IndexedPage>();
}

Result<std::optional<IndexedPage>> FakePageIndex::FindEntry(const std::string& archive_path,
                                                            const std::string& entry_name) {
    for (const IndexedPage& page : pages) {
        if (page.archive_path == archive_path && page.entry_name == entry_name) {
            return std::optional<IndexedPage>(page);
        }
    }
    return std::optional<IndexedPage>();
}

Result<bool> FakePageIndex::HoldsArchive(const std::string& archive_path) {
    // The comparison is exact string equality, so two spellings of one path count as different
    // archives.
    return std::any_of(pages.begin(), pages.end(),
                       [&](const IndexedPage& page) { return page.archive_path == archive_path; });
}
