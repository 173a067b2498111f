/*
 * Tests AtomicFile and WriteFileAtomically, which write into a temporary file and let the final
 * name show new content only when Commit renames the temporary over it. Open makes the temporary,
 * either a fresh hidden name beside the final file or a fixed name passed in, Append adds bytes,
 * and Commit, optionally syncing, moves it into place. A file destroyed without a commit, or a
 * failed commit, removes its temporary, and FolderEntries checks that none was left.
 */
#include "base/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/file_bytes.h"
#include "testsupport/scoped_temp_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(AtomicFileTest, TheFinalNameShowsTheWholeFileOnlyOnceCommitted) {
    const ScopedTempDir temp;
    const fs::path final_path = temp.path() / "page.htm";
    WriteFileBytes(final_path, "earlier save");

    AtomicFile file(final_path);
    ASSERT_TRUE(file.Open());
    // The temporary sits in the final file's folder, so the rename stays within one file system,
    // and its leading dot hides it from plain listings while written.
    EXPECT_EQ(file.temporary().parent_path(), temp.path());
    EXPECT_TRUE(file.temporary().filename().string().starts_with("."));
    ASSERT_TRUE(file.Append("new "));
    ASSERT_TRUE(file.Append("page"));
    // Half written: the final name still holds the earlier file.
    EXPECT_EQ(ReadFileBytes(final_path), "earlier save");
    EXPECT_EQ(ReadFileBytes(file.temporary()), "new page");

    ASSERT_TRUE(file.Commit(/*sync=*/true));
    EXPECT_EQ(ReadFileBytes(final_path), "new page");
    // Only the final name remains: the commit consumed the temporary.
    EXPECT_EQ(FolderEntries(temp.path()), std::vector<std::string>{"page.htm"});
}

TEST(AtomicFileTest, AFileNeverCommittedLeavesTheEarlierOneAndNoTrace) {
    const ScopedTempDir temp;
    const fs::path final_path = temp.path() / "page.htm";
    WriteFileBytes(final_path, "earlier save");
    {
        AtomicFile file(final_path);
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Append("cut sh"));
    }
    // Leaving the scope destroyed the uncommitted file, which removed its temporary and kept the
    // earlier save.
    EXPECT_EQ(ReadFileBytes(final_path), "earlier save");
    EXPECT_EQ(FolderEntries(temp.path()), std::vector<std::string>{"page.htm"});
}

TEST(AtomicFileTest, FreshTemporaryNamesDoNotMeetEachOther) {
    const ScopedTempDir temp;
    AtomicFile first(temp.path() / "a");
    AtomicFile second(temp.path() / "b");
    ASSERT_TRUE(first.Open());
    ASSERT_TRUE(second.Open());
    // Two files opened in one folder get different temporaries, and committing them in the
    // opposite order shows neither disturbs the other.
    EXPECT_NE(first.temporary(), second.temporary());
    ASSERT_TRUE(first.Append("A"));
    ASSERT_TRUE(second.Append("B"));
    ASSERT_TRUE(second.Commit());
    ASSERT_TRUE(first.Commit());
    EXPECT_EQ(ReadFileBytes(temp.path() / "a"), "A");
    EXPECT_EQ(ReadFileBytes(temp.path() / "b"), "B");
    EXPECT_EQ(FolderEntries(temp.path()), (std::vector<std::string>{"a", "b"}));
}

TEST(AtomicFileTest, AFixedTemporaryNameReplacesALeftoverButNeverFollowsALink) {
    const ScopedTempDir temp;
    const fs::path final_path = temp.path() / "index.db";
    const fs::path temporary = temp.path() / "index.db.part";

    // What an interrupted run left is written over.
    WriteFileBytes(temporary, "leftover of an interrupted run, longer than the new content");
    {
        // The leftover is longer than "fresh", so reading exactly "fresh" afterwards shows the
        // temporary was truncated, not written over in place.
        AtomicFile file(final_path, temporary);
        ASSERT_TRUE(file.Open());
        EXPECT_EQ(file.temporary(), temporary);
        ASSERT_TRUE(file.Append("fresh"));
        ASSERT_TRUE(file.Commit());
    }
    EXPECT_EQ(ReadFileBytes(final_path), "fresh");
    EXPECT_FALSE(fs::exists(temporary));

    // A link of that name is refused, and what it points to is left alone.
    const fs::path elsewhere = temp.path() / "elsewhere.txt";
    WriteFileBytes(elsewhere, "not ours");
    fs::create_symlink(elsewhere, temporary);
    {
        AtomicFile file(final_path, temporary);
        // Open fails on the link rather than writing through it, and Commit after a failed Open
        // also says false.
        EXPECT_FALSE(file.Open());
        EXPECT_FALSE(file.Commit());
    }
    EXPECT_EQ(ReadFileBytes(elsewhere), "not ours");
    EXPECT_EQ(ReadFileBytes(final_path), "fresh");
    EXPECT_TRUE(fs::is_symlink(temporary));
}

TEST(AtomicFileTest, CreatesTheFileWithTheModeAskedFor) {
    const ScopedTempDir temp;
    // Fixing the mask at 022 keeps the result from depending on the caller's mask; 0600 with 022
    // removed stays 0600. The old mask is restored before the check.
    const mode_t mask = ::umask(022);
    const fs::path final_path = temp.path() / "options";
    {
        AtomicFile file(final_path, {}, 0600);
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Commit());
    }
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat(final_path.c_str(), &info), 0);
    // Masking with 0777 keeps the permission bits and drops the file type bits of st_mode.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(AtomicFileTest, FailuresSayFalseAndLeaveNothingBehind) {
    const ScopedTempDir temp;
    // No such folder: nothing can be opened, and nothing committed.
    {
        AtomicFile file(temp.path() / "missing" / "page.htm");
        EXPECT_FALSE(file.Open());
        EXPECT_FALSE(file.Commit());
    }
    // Never opened: nothing to commit.
    {
        AtomicFile file(temp.path() / "page.htm");
        EXPECT_FALSE(file.Commit());
    }
    EXPECT_FALSE(fs::exists(temp.path() / "page.htm"));

    // The rename fails (a folder that is not empty holds the final name): the folder stays as it
    // was, and the temporary file goes.
    const fs::path occupied = temp.path() / "occupied";
    fs::create_directory(occupied);
    WriteFileBytes(occupied / "kept", "kept");
    {
        // The final name is an existing folder that is not empty, so renaming the temporary onto
        // it fails.
        AtomicFile file(occupied);
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Append("bytes"));
        EXPECT_FALSE(file.Commit());
    }
    EXPECT_EQ(ReadFileBytes(occupied / "kept"), "kept");
    EXPECT_EQ(FolderEntries(temp.path()), std::vector<std::string>{"occupied"});
}

TEST(WriteFileAtomicallyTest, WritesTheWholeContentOrLeavesTheEarlierFile) {
    const ScopedTempDir temp;
    const fs::path path = temp.path() / "settings";
    // 1 << 20 is 1048576 bytes.
    const std::string large(1 << 20, 'z');
    // The cases run in order on one path, so each write replaces the previous case's content; the
    // length-3 string keeps its zero byte, where a plain C string would end.
    const struct {
        const char* what;
        std::string bytes;
        bool sync;
    } cases[] = {
        {"first", "one", false},
        {"replaced", "two", true},
        {"empty", "", false},
        {"large", large, false},
        {"with zero bytes", std::string("a\0b", 3), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFileAtomically(path, c.bytes, 0644, c.sync));
        EXPECT_EQ(ReadFileBytes(path), c.bytes);
        EXPECT_EQ(FolderEntries(temp.path()), std::vector<std::string>{"settings"});
    }

    // A missing parent folder makes the write fail and is not created.
    EXPECT_FALSE(WriteFileAtomically(temp.path() / "missing" / "settings", "x"));
    EXPECT_FALSE(fs::exists(temp.path() / "missing"));

    fs::create_directory(temp.path() / "folder");
    WriteFileBytes(temp.path() / "folder" / "inside", "inside");
    // Writing onto a folder fails, the folder keeps what it held, and settings still has the last
    // case's bytes.
    EXPECT_FALSE(WriteFileAtomically(temp.path() / "folder", "x"));
    EXPECT_EQ(ReadFileBytes(temp.path() / "folder" / "inside"), "inside");
    EXPECT_EQ(ReadFileBytes(path), std::string("a\0b", 3));
    EXPECT_EQ(FolderEntries(temp.path()), (std::vector<std::string>{"folder", "settings"}));
}

}  // namespace
