/*
 * Checks ReadArchiveEntryNames against archives written by Python's zipfile. A readable archive
 * gives the set of its entry names, lower-cased; a missing file gives an empty set; and plain text
 * or an archive cut short gives no value at all.
 */
#include "archive/archive_entries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "testsupport/scoped_temp_dir.h"

namespace {

// Writes an archive with Python's zipfile, a writer independent of ours.
void WriteZip(const std::string& path, const std::string& names_expression,
              const std::string& comment = "") {
    // The path and comment are spliced into single-quoted Python literals and the names expression
    // into a for loop, so none may hold a quote or a line break; each entry's content is the
    // single byte x.
    const std::string script =
        "import zipfile\n"
        "with zipfile.ZipFile('" +
        path +
        "', 'w') as z:\n"
        "    z.comment = b'" +
        comment +
        "'\n"
        "    for n in " +
        names_expression +
        ":\n"
        "        z.writestr(n, b'x')\n";
    // The script is written next to the archive and run with python3, and a nonzero exit fails the
    // test.
    const std::string script_path = path + ".py";
    std::ofstream(script_path) << script;
    ASSERT_EQ(std::system(("python3 " + script_path).c_str()), 0);
}

TEST(ReadArchiveEntryNamesTest, ListsTheNamesLowerCased) {
    const ScopedTempDir temp;
    const std::string path = (temp.path() / "INTERNET_.ZIP").string();
    // The upper-case accented letter is expected back lower-cased in UTF-8, so lower-casing
    // reaches beyond ASCII; the archive comment does not get in the way of reading.
    WriteZip(path, "['Page_A01234.htm', 'page_a01234_files/Logo.GIF', '\\u00c9t\\u00e9.htm']",
             "a comment");
    const auto names = ReadArchiveEntryNames(path);
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names,
              (std::unordered_set<std::string>{"page_a01234.htm", "page_a01234_files/logo.gif",
                                               "\xC3\xA9t\xC3\xA9.htm"}));
}

TEST(ReadArchiveEntryNamesTest, ReadsZip64ArchivesOfManyEntries) {
    const ScopedTempDir temp;
    const std::string path = (temp.path() / "big.zip").string();
    // 70000 entries exceed the 65535 that the classic end record can count, so zipfile writes
    // Zip64 records.
    WriteZip(path, "('f%d' % i for i in range(70000))");
    const auto names = ReadArchiveEntryNames(path);
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(names->size(), 70000u);
    EXPECT_TRUE(names->contains("f69999"));
}

TEST(ReadArchiveEntryNamesTest, NoArchiveIsEmptyAndAnythingElseUnreadable) {
    const ScopedTempDir temp;
    EXPECT_EQ(ReadArchiveEntryNames((temp.path() / "none.zip").string()),
              std::unordered_set<std::string>());
    const std::string text = (temp.path() / "text.zip").string();
    std::ofstream(text) << "this is not an archive, only some words of text";
    EXPECT_FALSE(ReadArchiveEntryNames(text).has_value());
    // An archive cut short loses its directory.
    const std::string cut = (temp.path() / "cut.zip").string();
    WriteZip(cut, "['a.htm', 'b.htm']");
    // Cutting 30 bytes removes the whole 22-byte end record of an archive without a comment, and
    // part of the directory before it.
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) - 30);
    EXPECT_FALSE(ReadArchiveEntryNames(cut).has_value());
}

}  // namespace
