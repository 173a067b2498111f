/*
 * Tests CreateSubfolder, which makes a subfolder inside an archive folder and returns its
 * upper-cased listed name or an error status. Also tests ArchiveFolderFromChosen, which turns a
 * typed folder path into the archive folder form ending in one slash. Real temporary directories
 * let the results be checked on disk.
 */
#include "archive/folder_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testsupport/scoped_temp_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(CreateSubfolderTest, MakesTheFolderAsTypedAndListsItUpperCased) {
    const ScopedTempDir temp;
    // The archive folder is passed with one trailing slash, the form ArchiveFolderFromChosen
    // produces.
    const std::string folder = temp.path().string() + "/";

    const Result<std::string> recipes = CreateSubfolder(folder, "Recipes");
    ASSERT_TRUE(recipes.ok()) << recipes.status().message();
    EXPECT_EQ(recipes.value(), "RECIPES");
    EXPECT_TRUE(fs::is_directory(temp.path() / "Recipes"));
    // The folder keeps the typed case; only the returned name is upper-cased.
    EXPECT_FALSE(fs::exists(temp.path() / "RECIPES"));

    // Again, and with a name that is not trimmed: the folder exists, which is fine.
    EXPECT_EQ(CreateSubfolder(folder, "Recipes").value(), "RECIPES");
    // Spaces around the name are kept, both in the folder on disk and in the returned name.
    EXPECT_EQ(CreateSubfolder(folder, " caf\xC3\xA9 ").value(), " CAF\xC3\x89 ");
    EXPECT_TRUE(fs::is_directory(temp.path() / " caf\xC3\xA9 "));
    // The same subfolder in another case is the one there, not a second one.
    EXPECT_EQ(CreateSubfolder(folder, "RECIPES").value(), "RECIPES");
    // An existing folder that matches without regard to case is reused, so no upper-case twin
    // appears.
    EXPECT_FALSE(fs::exists(temp.path() / "RECIPES"));
}

TEST(CreateSubfolderTest, RefusesWhatCannotBeOneSubfolderAndMakesNothing) {
    const ScopedTempDir temp;
    const fs::path archive = temp.path() / "archive";
    fs::create_directory(archive);
    std::ofstream(archive / "notes.txt") << "a file, not a folder";
    const std::string folder = archive.string() + "/";

    struct Case {
        std::string folder;
        std::string name;
        std::string message_part;
    };
    // Each case must fail with a message containing message_part. The failures cover an empty
    // folder, names that leave the folder or are not one component, a name taken by a file, and a
    // missing parent. The embedded NUL case needs the explicit length 5.
    const Case cases[] = {
        {"", "NEWFOLDER", "no archive folder"},
        {folder, "../escaped", "cannot be the name"},
        {folder, "a/b", "cannot be the name"},
        {folder, "..", "cannot be the name"},
        {folder, ".", "cannot be the name"},
        {folder, std::string("nul\0x", 5), "cannot be the name"},
        {folder, "notes.txt", "Could not make the subfolder"},
        {archive.string() + "/missing/", "deeper", "Could not make the subfolder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<std::string> made = CreateSubfolder(c.folder, c.name);
        ASSERT_FALSE(made.ok());
        EXPECT_NE(made.status().message().find(c.message_part), std::string::npos)
            << made.status().message();
    }
    // After all cases, nothing was created inside or outside the archive, and the existing file is
    // still a regular file.
    EXPECT_FALSE(fs::exists(temp.path() / "escaped"));
    EXPECT_FALSE(fs::exists(archive / "a"));
    EXPECT_FALSE(fs::exists(archive / "missing"));
    EXPECT_TRUE(fs::is_regular_file(archive / "notes.txt"));
}

TEST(ArchiveFolderFromChosenTest, TrimsAndEndsWithOneSlash) {
    const ScopedTempDir temp;
    const std::string spaced = (temp.path() / " spaced ").string();
    // Here the trailing space is part of a real directory's name, and the spaced case expects it
    // kept although the padded case has its whitespace trimmed.
    fs::create_directory(spaced);
    const std::string plain = temp.path().string();

    struct Case {
        std::string chosen;
        std::string folder;
    };
    // Surrounding whitespace is trimmed and one trailing slash is added. An empty choice stays
    // empty and a lone slash stays as it is.
    const Case cases[] = {
        {"", ""},
        {"/", "/"},
        {plain, plain + "/"},
        {plain + "/", plain + "/"},
        {"  " + plain + "\t", plain + "/"},
        // A folder whose name has the spaces keeps them.
        {spaced, spaced + "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        EXPECT_EQ(ArchiveFolderFromChosen(c.chosen), c.folder);
    }
}

}  // namespace
