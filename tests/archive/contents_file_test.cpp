/*
 * Tests AppendContentsEntry, which adds one entry per saved page to a contents file kept beside
 * the archives in a folder. Each case builds folders in a temporary directory, calls the function
 * with the fixture's recording user interface, then checks the file's exact bytes and what was
 * shown to the user. An entry is a CR LF, then the archive name, the folder name, the page file
 * name and the title-and-address text separated by three spaces, then a closing CR LF.
 */
#include "archive/contents_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testsupport/file_bytes.h"
#include "testsupport/recording_user_interface.h"
#include "testsupport/scoped_temp_dir.h"

namespace {

using Shown = RecordingUserInterface::Shown;

// Each test gets a fresh temporary tree. folder_ names a folder inside it, which a test creates
// only when it needs that folder to exist.
class AppendContentsEntryTest : public testing::Test {
  protected:
    ScopedTempDir temp_;
    // Declared after temp_ because members are initialized in declaration order and this one reads
    // temp_.path().
    const std::string folder_ = (temp_.path() / "Daily archive").string();
    RecordingUserInterface ui_;
};

TEST_F(AppendContentsEntryTest, AppendsOneEntryPerSaveByteForByte) {
    std::filesystem::create_directories(folder_ + "/Internet");
    EXPECT_TRUE(AppendContentsEntry(ui_, folder_ + "/Internet", "INTERNET_050307.ZIP",
                                    "/data/TEMP/page_a01234.htm", "Title   http://host/a"));
    // The trailing slash names the same folder, so this entry lands in the same file. Only the
    // enclosing pair of double quotes around the title text is dropped; the quote after the first
    // word stays, as the second expected line shows.
    EXPECT_TRUE(AppendContentsEntry(ui_, folder_ + "/Internet/", "INTERNET_050307.ZIP",
                                    "/data/TEMP/two.htm", "\"Quoted\" title   http://host/b\""));
    // Only the page's file name is written, without its directory, and the folder field is the
    // folder's last component.
    EXPECT_EQ(ReadFileBytes(folder_ + "/Internet/Internet_Contents.txt"),
              "\r\nINTERNET_050307.ZIP   Internet   page_a01234.htm   Title   http://host/a\r\n"
              "\r\nINTERNET_050307.ZIP   Internet   two.htm   Quoted\" title   http://host/b\r\n");
    EXPECT_TRUE(ui_.shown.empty());
}

TEST_F(AppendContentsEntryTest, NamesTheFileAfterTheSubfolderAsListedWhateverItsCaseOnDisk) {
    // The subfolder as listed (upper case) lies on disk as "Internet"; the contents file and the
    // entry's field take the listed name, and a file that already matches without regard to case
    // is appended to rather than split in two.
    struct Case {
        std::string existing_file;  // beside the archives before the save; empty: none
        std::string written_file;
    };
    const std::vector<Case> cases = {
        {"", "INTERNET_Contents.txt"},
        {"INTERNET_Contents.txt", "INTERNET_Contents.txt"},
        {"Internet_Contents.txt", "Internet_Contents.txt"},
        {"internet_CONTENTS.TXT", "internet_CONTENTS.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.existing_file);
        ScopedTempDir temp;
        const std::filesystem::path on_disk = temp.path() / "Internet";
        std::filesystem::create_directories(on_disk);
        const std::string earlier = "\r\nINTERNET_050306.ZIP   INTERNET   old.htm   Old   U\r\n";
        // The earlier entry is written as is, so the expected bytes are that entry followed
        // directly by the new one.
        if (!c.existing_file.empty()) std::ofstream(on_disk / c.existing_file) << earlier;
        EXPECT_TRUE(AppendContentsEntry(ui_, (temp.path() / "INTERNET").string(),
                                        "INTERNET_050307.ZIP", "p.htm", "T   U"));
        EXPECT_EQ(ReadFileBytes(on_disk / c.written_file),
                  (c.existing_file.empty() ? "" : earlier) +
                      "\r\nINTERNET_050307.ZIP   INTERNET   p.htm   T   U\r\n");
        // Counting the directory's entries shows that no second contents file, differing only in
        // case, was made.
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(on_disk)) {
            ++files;
        }
        EXPECT_EQ(files, 1u);
        // The listed upper-case spelling must not be created as a new directory beside the real
        // one.
        EXPECT_FALSE(std::filesystem::exists(temp.path() / "INTERNET"));
    }
}

TEST_F(AppendContentsEntryTest, AnEntryStaysOneLineAndKeepsEveryOtherCharacter) {
    struct Case {
        const char* what;
        std::string title;
        std::string written;
    };
    // Each what label names the characters in title, and written is what they must become. Each
    // listed control or separator turns into exactly one space, while the last case passes through
    // unchanged. The explicit length 10 in the other-controls case is needed because the literal
    // holds a NUL byte.
    const Case cases[] = {
        {"line separator",
         "a\xE2\x80\xA8"
         "b",
         "a b"},
        {"paragraph separator",
         "a\xE2\x80\xA9"
         "b",
         "a b"},
        {"next line",
         "a\xC2\x85"
         "b",
         "a b"},
        {"line feed, carriage return, vertical tab, form feed", "a\nb\rc\vd\fe", "a b c d e"},
        {"other controls",
         std::string("a\0b\x1C"
                     "c\x7F"
                     "d\xC2\x9F"
                     "e",
                     10),
         "a b c d e"},
        {"right-to-left override",
         "a\xE2\x80\xAE"
         "b",
         "a b"},
        {"kept: no-break space, marks, embedding, accents",
         "a\xC2\xA0"
         "b\xE2\x80\x8F"
         "c\xE2\x80\xAB"
         "d\xC3\xA9",
         "a\xC2\xA0"
         "b\xE2\x80\x8F"
         "c\xE2\x80\xAB"
         "d\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path folder = temp_.path() / "Other";
        // Recreating the folder empties it, so each comparison sees only this case's entry.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // With an empty subfolder and a full archive path, the folder comes from the path's
        // directory and the archive name from its file name. The title appears twice so that both
        // fields show the replacement.
        EXPECT_TRUE(AppendContentsEntry(ui_, "", (folder / "mine.zip").string(), "p.htm",
                                        c.title + "   http://host/" + c.title));
        EXPECT_EQ(
            ReadFileBytes(folder / "Other_Contents.txt"),
            "\r\nmine.zip   Other   p.htm   " + c.written + "   http://host/" + c.written + "\r\n");
    }
    EXPECT_TRUE(ui_.shown.empty());
}

TEST_F(AppendContentsEntryTest, WithoutASubfolderTheFolderKeepsItsOwnFile) {
    std::filesystem::create_directories(folder_);
    // With no subfolder, the file and the folder field both take the folder's own last component,
    // and the trailing slash is ignored.
    EXPECT_TRUE(AppendContentsEntry(ui_, folder_ + "/", "_050307.ZIP", "p.htm", "T   U"));
    EXPECT_EQ(ReadFileBytes(folder_ + "/Daily archive_Contents.txt"),
              "\r\n_050307.ZIP   Daily archive   p.htm   T   U\r\n");
}

TEST_F(AppendContentsEntryTest, TakesTheFolderFromAFullArchivePath) {
    std::filesystem::create_directories(folder_ + "/Other");
    EXPECT_TRUE(AppendContentsEntry(ui_, "", folder_ + "/Other/mine.zip", "p.htm", "T   U"));
    EXPECT_EQ(ReadFileBytes(folder_ + "/Other/Other_Contents.txt"),
              "\r\nmine.zip   Other   p.htm   T   U\r\n");
}

TEST_F(AppendContentsEntryTest, AMissingFolderIsReportedAndNothingIsCreated) {
    const std::string missing = folder_ + "/Nowhere";
    // The alert carries the full path of the file that could not be created, and the false return
    // leaves no directory behind.
    EXPECT_FALSE(AppendContentsEntry(ui_, missing, "A.ZIP", "p.htm", "T   U"));
    EXPECT_EQ(ui_.shown, (std::vector<Shown>{{Shown::kAlert, "Could not create file " + missing +
                                                                 "/Nowhere_Contents.txt !"}}));
    EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
