#pragma once

// The search index of saved pages: one row per page file in an archive, kept in an SQLite
// database (FTS5 for the pages' visible text) in the program's data folder. The archives are the
// truth; the index can always be rebuilt from them.
//
// Agreed interface between the index branch (which implements it, src/index/) and the viewer
// branch (which only calls it). Both branches add this file unchanged; any change is agreed
// through the lead. Namespace-free like the rest of the code base.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_naming.h"  // ArchivePeriod
#include "base/status.h"

// One saved page as the index keeps it.
struct IndexedPage {
    std::int64_t id = 0;       // the row's id; 0 for a page not yet added
    std::string archive_path;  // absolute path of the ZIP archive
    std::string entry_name;    // the page file's entry name in the archive ("Page.htm")
    std::string title;
    std::string url;
    std::string folder;     // the archive folder (absolute, ends in "/")
    std::string subfolder;  // as in the archive's name, upper case; empty for none
    ArchivePeriod period = ArchivePeriod::kDaily;
    std::string saved;  // when saved, "YYYY-MM-DD HH:MM:SS" local time, as known
    std::string text;   // the visible text (only filled by Add; not by queries)

    bool operator==(const IndexedPage&) const = default;
};

// A search result: the page (text empty) and a snippet of its text around the matches, in which
// each match is enclosed in kSnippetMatchStart / kSnippetMatchEnd (never present in page text:
// the text extraction drops control characters). The viewer escapes the snippet for HTML and then
// turns the markers into <mark> elements.
inline constexpr char kSnippetMatchStart = '\x02';
inline constexpr char kSnippetMatchEnd = '\x03';
struct SearchHit {
    IndexedPage page;
    std::string snippet;
};

// What Browse lists: every page when all are empty; newest first (by saved, then id).
struct BrowseFilter {
    std::string folder;
    std::string subfolder;
    std::optional<ArchivePeriod> period;
    int limit = 200;
    int offset = 0;
};

// The distinct archive folders, subfolders and periods, for the viewer's browse page.
struct IndexGroup {
    std::string folder;
    std::string subfolder;
    ArchivePeriod period = ArchivePeriod::kDaily;
    std::int64_t pages = 0;
};

class PageIndex {
  public:
    // The database file's name in the data folder.
    static constexpr const char* kFileName = "index.sqlite";

    // Opens (creating when missing) the index at `database`, WAL, with a busy timeout; upgrades
    // an older schema; refuses a newer unknown schema with a clear message, leaving it untouched.
    static Result<std::unique_ptr<PageIndex>> Open(const std::filesystem::path& database);

    virtual ~PageIndex() = default;

    // Adds one page (replacing the row of the same archive and entry, so a page saved again into
    // the same archive entry is one row).
    virtual Status Add(const IndexedPage& page) = 0;
    // Full-text search (FTS5 query syntax; a query that is not valid FTS5 is taken as plain
    // words), best ranked first.
    virtual Result<std::vector<SearchHit>> Search(const std::string& query, int limit,
                                                  int offset = 0) = 0;
    virtual Result<std::vector<IndexedPage>> Browse(const BrowseFilter& filter) = 0;
    virtual Result<std::vector<IndexGroup>> Groups() = 0;
    // One page by its id.
    virtual Result<std::optional<IndexedPage>> Find(std::int64_t id) = 0;
    // The page that the archive at `archive_path` holds as `entry_name`.
    virtual Result<std::optional<IndexedPage>> FindEntry(const std::string& archive_path,
                                                         const std::string& entry_name) = 0;
    // True when some row names this archive (absolute, lexically normal path): the viewer serves
    // only archives that the index holds.
    virtual Result<bool> HoldsArchive(const std::string& archive_path) = 0;
};
