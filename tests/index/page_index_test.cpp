/*
 * Tests PageIndex, an SQLite index of archived pages with full-text search. The tests cover adding
 * and renewing rows keyed by archive and entry, browsing with filters and paging, search ranking,
 * snippet marks and the fallback for full-text queries that do not parse, how Open treats older,
 * newer and foreign database files, and concurrent adds from two processes. Each test opens its
 * own database in a scoped temporary folder; the helpers build pages that differ only in what is
 * passed, open an index, and turn search results into a list of titles.
 */
#include "index/page_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "index/page_index_store.h"
#include "index/sqlite_handles.h"
#include "testsupport/file_bytes.h"
#include "testsupport/scoped_temp_dir.h"
#include "testsupport/zip_readers.h"

namespace fs = std::filesystem;

namespace {

// All pages share the archive path, subfolder and period, so the entry name alone tells them
// apart; the URL is derived from it too.
IndexedPage Page(const std::string& entry, const std::string& title, const std::string& text,
                 const std::string& saved = "2026-12-13 10:00:00") {
    return IndexedPage{.archive_path = "/archives/Internet/INTERNET_261213.ZIP",
                       .entry_name = entry,
                       .title = title,
                       .url = "https://example.org/" + entry,
                       .folder = "/archives/",
                       .subfolder = "INTERNET",
                       .period = ArchivePeriod::kDaily,
                       .saved = saved,
                       .text = text};
}

// Uses EXPECT rather than ASSERT because a helper that returns a value cannot ASSERT; on failure
// it returns nullptr, which each caller then ASSERTs against.
std::unique_ptr<PageIndex> OpenIndex(const fs::path& database) {
    Result<std::unique_ptr<PageIndex>> index = PageIndex::Open(database);
    EXPECT_TRUE(index.ok()) << index.status().message();
    return index.ok() ? std::move(index).value() : nullptr;
}

// On an error result it records a failure and returns an empty list, so the caller's comparison
// also fails instead of reading a missing value.
std::vector<std::string> Titles(const Result<std::vector<SearchHit>>& hits) {
    std::vector<std::string> titles;
    EXPECT_TRUE(hits.ok()) << hits.status().message();
    if (hits.ok()) {
        for (const SearchHit& hit : hits.value()) titles.push_back(hit.page.title);
    }
    return titles;
}

TEST(PageIndexTest, KeepsOneRowPerArchiveEntryWithItsFields) {
    const ScopedTempDir temp;
    const std::unique_ptr<PageIndex> index = OpenIndex(temp.path() / PageIndex::kFileName);
    ASSERT_NE(index, nullptr);
    ASSERT_TRUE(index->Add(Page("a.htm", "Alpha", "first words")).ok());
    IndexedPage monthly = Page("b.htm", "Beta", "second words", "2026-12-14 09:00:00");
    monthly.archive_path = "/archives/Papers/PAPERS_2612.ZIP";
    monthly.subfolder = "PAPERS";
    monthly.period = ArchivePeriod::kMonthly;
    ASSERT_TRUE(index->Add(monthly).ok());

    // An empty filter lists every row, newest saved first: the monthly page, saved later, comes
    // before Alpha.
    const Result<std::vector<IndexedPage>> all = index->Browse({});
    ASSERT_TRUE(all.ok()) << all.status().message();
    ASSERT_EQ(all.value().size(), 2u);
    // Newest first; queries leave the text out.
    IndexedPage expected = monthly;
    // The id is assigned by the index, so it is copied in before the whole record is compared.
    expected.id = all.value()[0].id;
    expected.text.clear();
    EXPECT_EQ(all.value()[0], expected);
    EXPECT_EQ(all.value()[1].title, "Alpha");

    const Result<std::optional<IndexedPage>> found = index->Find(expected.id);
    ASSERT_TRUE(found.ok() && found.value().has_value());
    EXPECT_EQ(*found.value(), expected);
    // An id that matches no row gives an empty optional, not an error.
    EXPECT_FALSE(index->Find(expected.id + 100).value().has_value());

    // The same entry added again renews its row: same id, new text only.
    const std::int64_t alpha_id = all.value()[1].id;
    // Adding the same archive and entry again keeps the row's id and replaces its title and text;
    // the count stays at two.
    ASSERT_TRUE(index->Add(Page("a.htm", "Alpha again", "renewed text")).ok());
    EXPECT_EQ(index->Browse({}).value().size(), 2u);
    EXPECT_EQ(index->Find(alpha_id).value()->title, "Alpha again");
    EXPECT_EQ(Titles(index->Search("renewed", 10)), std::vector<std::string>{"Alpha again"});
    // The old text is gone from the full-text index as well, so "first" finds nothing.
    EXPECT_TRUE(Titles(index->Search("first", 10)).empty());

    // HoldsArchive matches the exact path; a sibling archive of another month is not held.
    EXPECT_TRUE(index->HoldsArchive("/archives/Papers/PAPERS_2612.ZIP").value());
    EXPECT_FALSE(index->HoldsArchive("/archives/Papers/PAPERS_2611.ZIP").value());

    // One group per subfolder and period with its page count; here INTERNET daily comes first and
    // PAPERS monthly second.
    const Result<std::vector<IndexGroup>> groups = index->Groups();
    ASSERT_TRUE(groups.ok());
    ASSERT_EQ(groups.value().size(), 2u);
    EXPECT_EQ(groups.value()[0].subfolder, "INTERNET");
    EXPECT_EQ(groups.value()[0].pages, 1);
    EXPECT_EQ(groups.value()[1].period, ArchivePeriod::kMonthly);

    BrowseFilter papers;
    papers.subfolder = "PAPERS";
    EXPECT_EQ(index->Browse(papers).value().size(), 1u);
    BrowseFilter daily;
    daily.period = ArchivePeriod::kDaily;
    ASSERT_EQ(index->Browse(daily).value().size(), 1u);
    EXPECT_EQ(index->Browse(daily).value()[0].id, alpha_id);
    // With limit 1 and offset 1 the newest-first list yields its second row, which is Alpha.
    BrowseFilter second_page;
    second_page.limit = 1;
    second_page.offset = 1;
    EXPECT_EQ(index->Browse(second_page).value()[0].id, alpha_id);
}

// Three pages: two mention quinces, and page 3 holds text with multi-byte UTF-8 letters and with
// the query words AND and a stray quote.
TEST(PageIndexTest, SearchRanksMarksMatchesAndTakesBadQueriesAsWords) {
    const ScopedTempDir temp;
    const std::unique_ptr<PageIndex> index = OpenIndex(temp.path() / PageIndex::kFileName);
    ASSERT_NE(index, nullptr);
    ASSERT_TRUE(index->Add(Page("1.htm", "Gardening", "tomatoes need sun; quinces do too")).ok());
    ASSERT_TRUE(index->Add(Page("2.htm", "Quinces", "a page about quinces and jelly")).ok());
    ASSERT_TRUE(index
                    ->Add(Page("3.htm", "Caf\xC3\xA9",
                               "cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                               "e AND \"odd"))
                    .ok());

    // The page about quinces comes first: the word is in its title too.
    EXPECT_EQ(Titles(index->Search("quinces", 10)),
              (std::vector<std::string>{"Quinces", "Gardening"}));
    // A third argument of 1 skips the best hit, leaving Gardening.
    EXPECT_EQ(Titles(index->Search("quinces", 10, 1)), std::vector<std::string>{"Gardening"});
    // OR is taken as an operator, so pages matching either word come back.
    EXPECT_EQ(Titles(index->Search("tomatoes OR jelly", 10)).size(), 2u);
    // A trailing star matches by prefix and finds both quince pages.
    EXPECT_EQ(Titles(index->Search("quin*", 10)).size(), 2u);
    // A plain-letter query finds page 3, whose text spells those words with multi-byte letters.
    EXPECT_EQ(Titles(index->Search("creme brulee", 10)), std::vector<std::string>{"Caf\xC3\xA9"});

    // The snippet surrounds each match with bytes 0x02 and 0x03, which the check below looks for.
    const Result<std::vector<SearchHit>> hits = index->Search("jelly", 10);
    ASSERT_TRUE(hits.ok());
    ASSERT_EQ(hits.value().size(), 1u);
    EXPECT_NE(hits.value()[0].snippet.find("\x02jelly\x03"), std::string::npos)
        << hits.value()[0].snippet;

    // Not valid FTS5: taken as the words it is made of.
    for (const char* query : {"\"odd", "brulee AND", "(creme", "caf\xC3\xA9:"}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(Titles(index->Search(query, 10)), std::vector<std::string>{"Caf\xC3\xA9"});
    }
    // A blank query returns no hits and no error; Titles would report an error result.
    EXPECT_TRUE(Titles(index->Search("   ", 10)).empty());
    EXPECT_TRUE(Titles(index->Search("absent", 10)).empty());
}

// Open must upgrade a database with no schema version, keeping tables it does not own, and must
// refuse a newer version or a file that is not a database, leaving the file byte for byte as it
// was.
TEST(PageIndexTest, OpensOlderSchemasAndRefusesNewerOnesUntouched) {
    const ScopedTempDir temp;
    const fs::path database = temp.path() / PageIndex::kFileName;

    // An empty database (version 0) with a table of someone else's is brought up to date.
    {
        // Made through the raw database wrapper, so its user_version is still 0 while it already
        // holds a foreign table with a row.
        Result<std::unique_ptr<SqliteDatabase>> db = SqliteDatabase::Open(database.string());
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(db.value()->Execute("CREATE TABLE notes(x); INSERT INTO notes VALUES(7)").ok());
    }
    {
        const std::unique_ptr<PageIndex> index = OpenIndex(database);
        ASSERT_NE(index, nullptr);
        EXPECT_TRUE(index->Add(Page("a.htm", "Alpha", "words")).ok());
    }
    {
        Result<std::unique_ptr<SqliteDatabase>> db = SqliteDatabase::Open(database.string());
        ASSERT_TRUE(db.ok());
        {
            Result<std::unique_ptr<SqliteStatement>> version =
                SqliteStatement::Prepare(*db.value(), "PRAGMA user_version");
            ASSERT_TRUE(version.ok());
            Status failure;
            ASSERT_TRUE(version.value()->Step(failure));
            // Open wrote the current schema version, and the foreign table kept its row.
            EXPECT_EQ(version.value()->Integer(0), kPageIndexSchemaVersion);
            Result<std::unique_ptr<SqliteStatement>> notes =
                SqliteStatement::Prepare(*db.value(), "SELECT x FROM notes");
            ASSERT_TRUE(notes.ok());
            ASSERT_TRUE(notes.value()->Step(failure));
            EXPECT_EQ(notes.value()->Integer(0), 7);
        }
        // Leaving WAL mode moves any changes into the main file, so the byte comparison below
        // covers the whole database and a stray -wal file can only come from the refused open.
        ASSERT_TRUE(db.value()->Execute("PRAGMA journal_mode = DELETE").ok());
        // A version above kPageIndexSchemaVersion is what a newer program would leave.
        ASSERT_TRUE(db.value()->Execute("PRAGMA user_version = 99").ok());
    }

    // A newer program's database: refused with a clear message, not one byte changed, no
    // journal files left.
    const std::string before = ReadFileBytes(database);
    // Opening must fail with a message giving the version found.
    Result<std::unique_ptr<PageIndex>> newer = PageIndex::Open(database);
    ASSERT_FALSE(newer.ok());
    EXPECT_NE(newer.status().message().find("schema version 99, newer than this kestrune knows"),
              std::string::npos)
        << newer.status().message();
    // The refused open must not have written anything, not even a version or journal mode change.
    EXPECT_EQ(ReadFileBytes(database), before);
    EXPECT_FALSE(fs::exists(database.string() + "-wal"));

    // Not a database at all: refused, the file as it was.
    const fs::path other = temp.path() / "other.sqlite";
    // Four kilobytes of 'x' do not begin with the SQLite header, so the file is not a database.
    WriteFileBytes(other, std::string(4096, 'x'));
    Result<std::unique_ptr<PageIndex>> garbage = PageIndex::Open(other);
    ASSERT_FALSE(garbage.ok());
    // The message names the file, so a user can tell which file was refused.
    EXPECT_NE(garbage.status().message().find(other.string()), std::string::npos);
    EXPECT_EQ(ReadFileBytes(other), std::string(4096, 'x'));

    // A folder that cannot hold the database.
    EXPECT_FALSE(PageIndex::Open(temp.path() / "missing" / "index.sqlite").ok());
}

}  // namespace

namespace {

// Two driver processes, each opening the index anew for every page, race first to create the
// missing database and then to add 150 pages each; none may be lost or make a driver fail.
TEST(PageIndexTest, TwoProcessesAddingAtOnceBothGetTheirRows) {
    const ScopedTempDir temp;
    // No database yet: both processes race to make it, then to add their pages.
    const fs::path database = temp.path() / PageIndex::kFileName;
    const fs::path start = temp.path() / "start";
    constexpr int kPages = 150;
    // The driver waits for the start file before adding, so both processes are running when the
    // adds begin.
    const int first = StartProcess({KESTRUNE_INDEX_ADD_DRIVER, database.string(), "ONE",
                                    std::to_string(kPages), start.string()});
    const int second = StartProcess({KESTRUNE_INDEX_ADD_DRIVER, database.string(), "TWO",
                                     std::to_string(kPages), start.string()});
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    // Creating the start file releases both drivers at once.
    WriteFileBytes(start, "");
    EXPECT_EQ(WaitForProcess(first), 0);
    EXPECT_EQ(WaitForProcess(second), 0);

    const std::unique_ptr<PageIndex> index = OpenIndex(database);
    ASSERT_NE(index, nullptr);
    BrowseFilter all;
    // A limit of 1000 lets all 300 rows come back in one list, whatever the default limit is.
    all.limit = 1000;
    EXPECT_EQ(index->Browse(all).value().size(), 2u * kPages);
    for (const char* name : {"ONE", "TWO"}) {
        SCOPED_TRACE(name);
        BrowseFilter own;
        own.subfolder = name;
        own.limit = 1000;
        EXPECT_EQ(index->Browse(own).value().size(), static_cast<std::size_t>(kPages));
        // The text "page ONE number 149" belongs to the last page of that driver alone, so exactly
        // one hit shows it was added.
        EXPECT_EQ(Titles(index->Search(std::string(name) + " 149", 10)).size(), 1u);
    }
}

}  // namespace
