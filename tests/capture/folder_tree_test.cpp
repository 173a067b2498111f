/*
 * Tests RemoveFolderTree on real folders inside a temporary directory. The tests check what it
 * deletes and what it leaves. They also check its result, 1 or 0, for nested trees, dot-named
 * folders, missing roots, links, plain files, empty paths and relative paths.
 */
#include "capture/folder_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testsupport/scoped_temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The parent folders are made first, so a file can be placed at any depth. The one-byte content
// keeps the file from being empty.
void WriteFile(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

class RemoveFolderTreeTest : public testing::Test {
  protected:
    ScopedTempDir temp_;
    const fs::path root_ = temp_.path() / "page_files";
};

TEST_F(RemoveFolderTreeTest, RemovesNestedFoldersAndFiles) {
    WriteFile(root_ / "a.css");
    WriteFile(root_ / ".hidden");
    WriteFile(root_ / "frames" / "menu.htm");
    WriteFile(root_ / "frames" / "menu_htm_files" / "logo.png");
    fs::create_directories(root_ / "empty");

    // The dot-named file .hidden goes like any other file. Only dot-named folders are left in
    // place, as the next test shows.
    EXPECT_EQ(RemoveFolderTree(root_.string(), false), 1);
    EXPECT_FALSE(fs::exists(root_));
}

TEST_F(RemoveFolderTreeTest, KeepsTheFolderEmptyWhenAsked) {
    WriteFile(root_ / "a.css");
    WriteFile(root_ / "sub" / "b.gif");

    EXPECT_EQ(RemoveFolderTree(root_.string(), true), 1);
    EXPECT_TRUE(fs::is_directory(root_));
    EXPECT_TRUE(fs::is_empty(root_));
}

TEST_F(RemoveFolderTreeTest, LeavesDotFoldersAndFailsAboveThem) {
    WriteFile(root_ / "a.css");
    WriteFile(root_ / "sub" / ".git" / "config");
    WriteFile(root_ / "sub" / "b.gif");

    // Removal goes on past the kept .git folder and deletes its siblings. Then sub and the root
    // cannot be removed, so the result is 0.
    EXPECT_EQ(RemoveFolderTree(root_.string(), false), 0);
    EXPECT_TRUE(fs::exists(root_ / "sub" / ".git" / "config"));
    EXPECT_FALSE(fs::exists(root_ / "a.css"));
    EXPECT_FALSE(fs::exists(root_ / "sub" / "b.gif"));
}

TEST_F(RemoveFolderTreeTest, AMissingFolderIsAFailureOnlyWhenItWasToGo) {
    EXPECT_EQ(RemoveFolderTree(root_.string(), false), 0);
    // When the folder is to be kept, a missing root still returns 1, and no folder is created in
    // its place.
    EXPECT_EQ(RemoveFolderTree(root_.string(), true), 1);
    EXPECT_FALSE(fs::exists(root_));
}

TEST_F(RemoveFolderTreeTest, RemovesLinksButNeverWhatTheyPointAt) {
    const fs::path outside = temp_.path() / "outside";
    WriteFile(outside / "precious.txt");
    WriteFile(root_ / "a.css");
    fs::create_directory_symlink(outside, root_ / "linked_folder");
    fs::create_symlink(outside / "precious.txt", root_ / "linked_file");

    EXPECT_EQ(RemoveFolderTree(root_.string(), false), 1);
    EXPECT_FALSE(fs::exists(root_));
    EXPECT_TRUE(fs::exists(outside / "precious.txt"));

    // A link given as the folder itself is not entered either.
    fs::create_directory_symlink(outside, root_);
    // Here root_ is itself a directory link to outside. The call returns 1 and precious.txt
    // survives.
    EXPECT_EQ(RemoveFolderTree(root_.string(), true), 1);
    EXPECT_TRUE(fs::exists(outside / "precious.txt"));
}

TEST_F(RemoveFolderTreeTest, NeverDeletesAFileOrTheCurrentFolder) {
    WriteFile(root_);
    EXPECT_EQ(RemoveFolderTree(root_.string(), false), 0);
    EXPECT_TRUE(fs::is_regular_file(root_));

    const ScopedCurrentDirectory in_temp(temp_.path());
    // An empty path names no folder to remove, and it returns 0 whether or not the folder is to be
    // kept.
    EXPECT_EQ(RemoveFolderTree("", false), 0);
    EXPECT_EQ(RemoveFolderTree("", true), 0);
    EXPECT_TRUE(fs::is_regular_file(root_));
}

TEST_F(RemoveFolderTreeTest, TakesAPathRelativeToTheCurrentFolder) {
    WriteFile(root_ / "sub" / "a.css");
    const ScopedCurrentDirectory in_temp(temp_.path());
    EXPECT_EQ(RemoveFolderTree("page_files", false), 1);
    EXPECT_FALSE(fs::exists(root_));
}

}  // namespace
