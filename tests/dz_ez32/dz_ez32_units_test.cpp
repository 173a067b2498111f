// The ZIP library's inner units: source patterns, wildcard patterns, UTF-8 names and the
// rollback journal.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/utf8.h"
#include "dz_ez32/file_list.h"
#include "dz_ez32/journal.h"
#include "page_fixture.h"
#include "testsupport/scoped_temp_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(ParseSourcePatternTest, SplitsAtTheLastSlashAfterRemovingQuotes) {
    struct Case {
        const char* spec;
        const char* folder;
        const char* pattern;
    };
    // Each spec loses its quotes, even an unmatched opening one, and is split at the last slash.
    // No slash gives folder ".", a lone leading slash keeps "/" as the folder, and a trailing
    // slash leaves an empty pattern.
    const Case cases[] = {
        {"\"/home/me/TEMP/*.*\"", "/home/me/TEMP", "*.*"},
        {"/home/me/TEMP/*.*", "/home/me/TEMP", "*.*"},
        {"\"/home/me/TEMP/*.*", "/home/me/TEMP", "*.*"},
        {"*.htm", ".", "*.htm"},
        {"/*.*", "/", "*.*"},
        {"\"TEMP/\"", "TEMP", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        const SourcePattern spec = ParseSourcePattern(c.spec);
        EXPECT_EQ(spec.folder, fs::path(c.folder));
        EXPECT_EQ(spec.pattern, c.pattern);
    }
}

TEST(MatchesPatternTest, WildcardsWithoutRegardToCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // Matching ignores case. "*.*" and the empty pattern take every name, even one with no dot or
    // with a leading dot. "?" needs exactly one character. A pattern ending in a literal must meet
    // the name's end, so "*a*b" fails on "xxaxxbxxc".
    const Case cases[] = {
        {"*.*", "page.htm", true},    {"*.*", "README", true},      {"*.*", ".hidden", true},
        {"", "anything", true},       {"*.htm", "PAGE.HTM", true},  {"*.htm", "page.html", false},
        {"p?ge.*", "page.css", true}, {"p?ge.*", "pge.css", false}, {"*a*b*", "xxaxxbxx", true},
        {"*a*b", "xxaxxbxxc", false}, {"a*", "b", false},           {"*", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
        EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches);
    }
}

TEST(IsValidUtf8Test, AcceptsWellFormedTextOnly) {
    struct Case {
        std::string text;
        bool valid;
    };
    // Each rejected case holds one malformed or unfinished byte sequence, either before a plain
    // suffix or at the very end of the text; that one sequence makes the whole name invalid.
    const Case cases[] = {
        {"plain.htm", true},
        {"Ärger über €.css", true},
        {"\xf0\x9f\x98\x80.png", true},
        {"\xff.htm", false},
        {"\xc3", false},
        {"\xc0\xaf", false},
        {"\xed\xa0\x80", false},
        {"\xe2\x82", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsValidUtf8(c.text), c.valid);
    }
}

class JournalTest : public testing::Test {
  protected:
    fs::path archive() const { return temp_.path() / "A.ZIP"; }
    ScopedTempDir temp_;
};

TEST_F(JournalTest, RollingBackRestoresTheSavedTailAndLengthAndMayRunTwice) {
    const std::string original = "ENTRIES-OLD-CENTRAL-DIRECTORY";
    WriteFiles(temp_.path(), {{"A.ZIP", original}});
    const JournalPaths paths(archive());
    JournalRecord record;
    // The record describes a 29-byte archive whose first 7 bytes stay and whose other 22 bytes are
    // saved. Rollback must rebuild the original from these, whatever the append left after offset
    // 7.
    record.existed = true;
    record.original_size = original.size();
    record.restore_offset = 7;
    record.saved_bytes = original.substr(7);
    ASSERT_TRUE(WriteJournal(paths, record));
    // The journal sits beside the archive as a hidden file named after it.
    EXPECT_EQ(paths.journal, temp_.path() / ".A.ZIP.Dz_Ez32-journal");
    WriteFiles(temp_.path(), {{"A.ZIP", "ENTRIES-NEW-ENTRIES-HALF-WRITTEN-AND-LONGER"}});

    EXPECT_EQ(RollBackInterruptedAppend(paths), RollbackResult::kRolledBack);
    EXPECT_EQ(ReadBytes(archive()), original);
    // Rollback deletes the journal once done, so a second run finds nothing to do and leaves the
    // restored archive alone.
    EXPECT_FALSE(fs::exists(paths.journal));
    EXPECT_EQ(RollBackInterruptedAppend(paths), RollbackResult::kNothingToDo);
    EXPECT_EQ(ReadBytes(archive()), original);
}

TEST_F(JournalTest, RollingBackANewArchiveDeletesIt) {
    const JournalPaths paths(archive());
    // With a default record, rollback removes the archive instead of writing bytes back into it.
    ASSERT_TRUE(WriteJournal(paths, JournalRecord{}));
    WriteFiles(temp_.path(), {{"A.ZIP", "half a new archive"}});
    EXPECT_EQ(RollBackInterruptedAppend(paths), RollbackResult::kRolledBack);
    EXPECT_FALSE(fs::exists(archive()));
}

TEST_F(JournalTest, AJournalThatCannotBeTrustedTouchesNothing) {
    struct Case {
        const char* what;
        bool corrupt_journal;
        std::string archive_now;
    };
    const Case cases[] = {
        {"journal damaged", true, "ENTRIES-NEW"},
        {"archive shorter than the append's start", false, "ENT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFiles(temp_.path(), {{"A.ZIP", "ENTRIES-OLD"}});
        const JournalPaths paths(archive());
        // The record claims an existing 11-byte "ENTRIES-OLD" with "OLD" saved from offset 8. In
        // the second case the archive is only 3 bytes, shorter than that offset.
        ASSERT_TRUE(WriteJournal(paths, {true, 11, 8, "OLD"}));
        if (c.corrupt_journal) {
            std::fstream journal(paths.journal, std::ios::in | std::ios::out | std::ios::binary);
            // One byte overwritten at offset 45 must make the journal fail its own check.
            journal.seekp(45);
            journal.put('X');
        }
        WriteFiles(temp_.path(), {{"A.ZIP", c.archive_now}});
        const std::string journal_bytes = ReadBytes(paths.journal);
        EXPECT_EQ(RollBackInterruptedAppend(paths), RollbackResult::kFailed);
        EXPECT_EQ(ReadBytes(archive()), c.archive_now);
        // On kFailed the archive keeps what is there and the journal stays byte for byte, so
        // nothing is lost for a later attempt.
        EXPECT_EQ(ReadBytes(paths.journal), journal_bytes);
        fs::remove(paths.journal);
    }
}

TEST_F(JournalTest, AJournalLeftHalfWrittenIsIgnored) {
    // The ".new" file is the pending journal, holding only four bytes as if writing stopped early.
    // Rollback ignores it, leaves the archive as it is, and deletes it.
    WriteFiles(temp_.path(), {{"A.ZIP", "ENTRIES"}, {".A.ZIP.Dz_Ez32-journal.new", "DZEZ"}});
    const JournalPaths paths(archive());
    EXPECT_EQ(RollBackInterruptedAppend(paths), RollbackResult::kNothingToDo);
    EXPECT_EQ(ReadBytes(archive()), "ENTRIES");
    EXPECT_FALSE(fs::exists(paths.pending));
}

}  // namespace
