/*
 * Checks how the dialog's default subfolder and default folder are kept in a fixed binary record,
 * and how they come back. The record is four option bytes, then 26 zero bytes, then the key
 * "ppprrrsfl_" with the subfolder and a zero byte, then "ppprrrfld_" with the folder and a zero
 * byte, so its size is 52 plus the two lengths. Fixture tests open a dialog as a fresh start does,
 * with SetStartValues and then ReadSettingsFile. WriteSettingsFile and SettingsRecord build the
 * record from the members, and ParseSettingsRecord turns bytes back into StoredDefaults. The cases
 * also fix which damaged or cut records still yield a subfolder or a folder.
 */
#include "app/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/main_dialog_data.h"
#include "archive/archive_tree.h"
#include "testsupport/file_bytes.h"
#include "testsupport/scoped_temp_dir.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

using Entries = std::vector<std::string>;

// A record as the layout describes it, with the given option bytes.
std::string Record(const std::string& subfolder, const std::string& folder,
                   const std::string& options = "\x01\0\0\0"s) {
    // The size is 52 plus both lengths: for "PAPERS" and "/a/b/" it is 4 + 26 + 10 + 6 + 1 + 10 +
    // 5 + 1 = 63.
    return options + std::string(26, '\0') + "ppprrrsfl_" + subfolder + '\0' + "ppprrrfld_" +
           folder + '\0';
}

// Gives each test a temporary Documents tree with the default Daily archive subfolders, and a
// second folder, Other, holding Recipes and Papers drafts, so that a stored folder can point away
// from the start folder.
class SettingsFileTest : public testing::Test {
  protected:
    SettingsFileTest() {
        // Makes Daily archive with Internet, Papers and Development, which become the DEVELOPMENT,
        // INTERNET, PAPERS list that a fresh start shows.
        CreateDefaultFolders(documents_.string());
        fs::create_directories(other_ / "Recipes");
        fs::create_directories(other_ / "Papers drafts");
    }

    // A dialog opened as at a fresh start, then given the settings file.
    void OpenWith(HeadlessMainDialog& dialog) {
        // The start values put the Daily archive folder in front with INTERNET selected; the file
        // is read afterwards, so whatever it holds overrides them.
        SetStartValues(dialog, documents_.string());
        ReadSettingsFile(dialog, file_.string());
    }

    // Declared first, because members are initialised in declaration order and every path below is
    // built from its path.
    ScopedTempDir temp_;
    const fs::path documents_ = temp_.path() / "Documents";
    // Dialog folders carry a trailing slash, so the expectations compare against this form.
    const std::string daily_ = (documents_ / "Daily archive").string() + "/";
    const fs::path other_ = temp_.path() / "Other";
    // The file sits in the temporary root beside Documents and Other, which is what the
    // no-leftover check lists.
    const fs::path file_ = temp_.path() / "Kestrune.stg";
};

TEST_F(SettingsFileTest, AFirstSaveWritesTheEmptyRecordOf52Bytes) {
    HeadlessMainDialog dialog;
    OpenWith(dialog);
    ASSERT_TRUE(WriteSettingsFile(dialog, file_.string()));

    // Nothing set after opening leaves both defaults empty, so the record holds only the options,
    // the zeros and the two keys, each with its zero byte.
    const std::string expected =
        "\x01\0\0\0"s + std::string(26, '\0') + "ppprrrsfl_\0"s + "ppprrrfld_\0"s;
    ASSERT_EQ(expected.size(), 52u);
    EXPECT_EQ(ReadFileBytes(file_), expected);
}

TEST_F(SettingsFileTest, DefaultsOfSixAndFiveBytesMakeThe63ByteRecord) {
    HeadlessMainDialog dialog;
    OpenWith(dialog);
    dialog.Members().DefaultSubfolder = "PAPERS";
    dialog.Members().DefaultFolder = "/a/b/";
    // The current folder and subfolder are not what the record keeps.
    dialog.Members().Folder = "/elsewhere/";
    ASSERT_TRUE(WriteSettingsFile(dialog, file_.string()));

    const std::string bytes = ReadFileBytes(file_);
    // Offsets: options 0–3, zeros 4–29, first key and PAPERS 30–45, its zero at 46, second key and
    // folder 47–61, final zero at 62.
    ASSERT_EQ(bytes.size(), 63u);
    EXPECT_EQ(bytes.substr(0, 4), "\x01\0\0\0"s);
    EXPECT_EQ(bytes.substr(4, 26), std::string(26, '\0'));
    EXPECT_EQ(bytes.substr(30, 16), "ppprrrsfl_PAPERS");
    EXPECT_EQ(bytes[46], '\0');
    EXPECT_EQ(bytes.substr(47, 15), "ppprrrfld_/a/b/");
    EXPECT_EQ(bytes[62], '\0');
}

TEST_F(SettingsFileTest, WritingTakesTheOptionsAndSelectionTheControlsShow) {
    HeadlessMainDialog dialog;
    OpenWith(dialog);
    MainDialogMembers& members = dialog.Members();
    members.SaveImages = false;
    members.PagePreview = true;
    members.WaitComplete = false;
    members.UseSaveAsDialog = true;
    members.Subfolder = "stale";  // the list still has INTERNET selected
    ASSERT_TRUE(WriteSettingsFile(dialog, file_.string()));

    // The option bytes follow SaveImages, PagePreview, WaitComplete and UseSaveAsDialog in that
    // order, 1 for on and 0 for off.
    EXPECT_EQ(ReadFileBytes(file_).substr(0, 4), "\0\x01\0\x01"s);
    // Writing also copies the list's selection into Subfolder, which replaces the stale value.
    EXPECT_EQ(members.Subfolder, "INTERNET");
}

TEST_F(SettingsFileTest, TheNextStartShowsTheDefaultFolderWithItsOwnListAndSubfolder) {
    {
        HeadlessMainDialog dialog;
        OpenWith(dialog);
        // Written by a first dialog that is destroyed before a second one starts fresh and reads
        // the file.
        dialog.Members().DefaultFolder = other_.string() + "/";
        dialog.Members().DefaultSubfolder = "RECIPES";
        ASSERT_TRUE(WriteSettingsFile(dialog, file_.string()));
    }
    HeadlessMainDialog dialog;
    OpenWith(dialog);
    // Folder comes from the stored default folder, and the list is refilled from that folder,
    // upper-cased and sorted, with the stored subfolder selected.
    EXPECT_EQ(dialog.Members().Folder, other_.string() + "/");
    EXPECT_EQ(dialog.List().Entries(), (Entries{"PAPERS DRAFTS", "RECIPES"}));
    EXPECT_EQ(dialog.List().Selected(), "RECIPES");
    EXPECT_EQ(dialog.Members().DefaultFolder, other_.string() + "/");
    EXPECT_EQ(dialog.Members().DefaultSubfolder, "RECIPES");
}

// Each file is read by a dialog opened as at a fresh start (the "Daily archive" folder, INTERNET
// selected, all options inverted beforehand to show that the file never sets them).
TEST_F(SettingsFileTest, ReadingAppliesWhatTheRecordHoldsAndDropsWhatIsDamaged) {
    const std::string other = other_.string() + "/";
    // A folder that is never created, to show that a stored folder is taken even when it is
    // missing.
    const std::string gone = (temp_.path() / "gone").string() + "/";
    // 302 bytes, which with a six-byte subfolder makes the 308 bytes the writer still accepts; the
    // folder does not exist, so its list is empty.
    const std::string long_folder = "/" + std::string(300, 'x') + "/";
    struct Case {
        const char* name;
        std::string bytes;
        std::string folder;
        Entries list;
        std::optional<std::string> selected;
        std::string default_subfolder;
        std::string default_folder;
    };
    // The start folder's list: the three defaults of Daily archive, upper-cased and sorted.
    const Entries daily = {"DEVELOPMENT", "INTERNET", "PAPERS"};
    const Entries others = {"PAPERS DRAFTS", "RECIPES"};
    // Expectations: an empty stored folder keeps the start folder and its list. A stored folder,
    // present or not, becomes the folder and its list is refilled, so a subfolder that list lacks
    // leaves nothing selected. A subfolder selects its entry in whatever case it is written, but
    // is kept as written. Without a folder, a subfolder the list lacks leaves INTERNET selected. A
    // wrong or cut second key keeps the subfolder read before it.
    const Case cases[] = {
        {"both defaults", Record("RECIPES", other), other, others, "RECIPES", "RECIPES", other},
        {"option bytes all 1", Record("", "", "\x01\x01\x01\x01"), daily_, daily, "INTERNET", "",
         ""},
        {"only a subfolder, in lower case", Record("papers", ""), daily_, daily, "PAPERS", "papers",
         ""},
        {"a subfolder only the folder list has", Record("RECIPES", ""), daily_, daily, "INTERNET",
         "RECIPES", ""},
        {"a stored subfolder the stored folder lacks", Record("TRAVEL", other), other, others,
         std::nullopt, "TRAVEL", other},
        {"a stored folder that no longer exists",
         Record("PAPERS", gone),
         gone,
         {},
         std::nullopt,
         "PAPERS",
         gone},
        {"wrong first key",
         "\x01\0\0\0"s + std::string(26, '\0') + "ppprrrsfX_PAPERS\0"s + "ppprrrfld_" + other +
             '\0',
         daily_, daily, "INTERNET", "", ""},
        {"wrong first key before an empty subfolder",
         "\x01\0\0\0"s + std::string(26, '\0') + "PPPRRRSFL_\0"s + "ppprrrfld_" + other + '\0',
         other, others, std::nullopt, "", other},
        {"wrong second key",
         "\x01\0\0\0"s + std::string(26, '\0') + "ppprrrsfl_PAPERS\0"s + "ppprrrfldX" + other +
             '\0',
         daily_, daily, "PAPERS", "PAPERS", ""},
        {"first key cut short", "\x01\0\0\0"s + std::string(26, '\0') + "ppprrr", daily_, daily,
         "INTERNET", "", ""},
        {"cut inside the second key", Record("PAPERS", other).substr(0, 52), daily_, daily,
         "PAPERS", "PAPERS", ""},
        {"cut inside the folder: it ends where the file ends",
         Record("RECIPES", other).substr(0, 58 + other.size() - 1),
         other.substr(0, other.size() - 1), others, "RECIPES", "RECIPES",
         other.substr(0, other.size() - 1)},
        {"empty file", "", daily_, daily, "INTERNET", "", ""},
        {"options only", "\x01\x01\x01\x01", daily_, daily, "INTERNET", "", ""},
        {"over 460 bytes: the rest does not count",
         Record("RECIPES", other) + std::string(600, 'x'), other, others, "RECIPES", "RECIPES",
         other},
        {"a folder whose zero byte lies beyond 460 bytes",
         "\x01\0\0\0"s + std::string(26, '\0') + "ppprrrsfl_\0"s + "ppprrrfld_" +
             std::string(500, 'x') + '\0',
         daily_, daily, "INTERNET", "", ""},
        {"a subfolder without a zero byte in 460 bytes",
         "\x01\0\0\0"s + std::string(26, '\0') + "ppprrrsfl_" + std::string(500, 'P'), daily_,
         daily, "INTERNET", "", ""},
        {"the longest defaults",
         Record(std::string(6, 'P'), long_folder),
         long_folder,
         {},
         std::nullopt,
         std::string(6, 'P'),
         long_folder},
        {"460 bytes without a zero", std::string(460, '\xff'), daily_, daily, "INTERNET", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(file_, c.bytes);
        HeadlessMainDialog dialog;
        SetStartValues(dialog, documents_.string());
        MainDialogMembers& members = dialog.Members();
        members.SaveImages = false;
        members.PagePreview = true;
        members.WaitComplete = true;
        members.UseSaveAsDialog = true;

        // With a wrong first key the subfolder counts as empty. After "PPPRRRSFL_\0" the second
        // key still sits where it would follow an empty subfolder, so Other is read; after
        // "ppprrrsfX_PAPERS\0" nothing more is taken.
        ReadSettingsFile(dialog, file_.string());

        // A folder cut by the end of the file ends there: cutting Record("RECIPES", other) to 58 +
        // size − 1 bytes drops its last slash and zero, and that shorter folder is taken. Only 460
        // bytes count, though, so a folder whose zero lies beyond them is dropped, as is anything
        // after 460 bytes.
        EXPECT_EQ(members.Folder, c.folder);
        EXPECT_EQ(dialog.List().Entries(), c.list);
        EXPECT_EQ(dialog.List().Selected(), c.selected);
        EXPECT_EQ(members.DefaultSubfolder, c.default_subfolder);
        EXPECT_EQ(members.DefaultFolder, c.default_folder);
        // Whatever the option bytes say, a read that opens the file leaves SaveImages on and the
        // other three off, so the values set above are replaced.
        EXPECT_TRUE(members.SaveImages);
        EXPECT_FALSE(members.PagePreview);
        EXPECT_FALSE(members.WaitComplete);
        EXPECT_FALSE(members.UseSaveAsDialog);
    }
}

TEST_F(SettingsFileTest, WithoutAReadableFileTheDialogStaysAsItOpened) {
    struct Case {
        const char* name;
        // Puts something, or nothing, at the file's path before the read.
        void (*make)(const fs::path&);
    };
    const Case cases[] = {
        {"no file", [](const fs::path&) {}},
        {"a folder", [](const fs::path& path) { fs::create_directory(path); }},
        // A reader that waited for a writer here would never start.
        {"a named pipe", [](const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, since a folder or pipe there would make the next
        // make fail.
        fs::remove_all(file_);
        c.make(file_);
        HeadlessMainDialog dialog;
        SetStartValues(dialog, documents_.string());
        // Turned on so that an unchanged value shows the options were not reset, as they are when
        // a file is actually read.
        dialog.Members().PagePreview = true;
        ReadSettingsFile(dialog, file_.string());
        EXPECT_EQ(dialog.Members().Folder, daily_);
        EXPECT_EQ(dialog.List().Selected(), "INTERNET");
        EXPECT_TRUE(dialog.Members().PagePreview);
    }
}

TEST_F(SettingsFileTest, DefaultsOver308BytesLeaveTheEarlierFileAsItWas) {
    HeadlessMainDialog dialog;
    OpenWith(dialog);
    dialog.Members().DefaultSubfolder = "PAPERS";
    dialog.Members().DefaultFolder = "/" + std::string(300, 'f') + "/";  // 6 + 302 = 308
    ASSERT_TRUE(WriteSettingsFile(dialog, file_.string()));
    const std::string longest = ReadFileBytes(file_);
    // 52 + 6 + 302 = 360, the longest record the writer makes.
    EXPECT_EQ(longest.size(), 360u);

    dialog.Members().DefaultFolder += "g";  // 309
    // One byte over the 308, the write fails without touching the earlier file, and SettingsRecord
    // gives no record.
    EXPECT_FALSE(WriteSettingsFile(dialog, file_.string()));
    EXPECT_EQ(ReadFileBytes(file_), longest);
    EXPECT_EQ(SettingsRecord(dialog.Members()), std::nullopt);

    // A zero byte inside a default would end it early when read, and such a default also gives no
    // record.
    dialog.Members().DefaultFolder = "/with\0zero/"s;
    EXPECT_EQ(SettingsRecord(dialog.Members()), std::nullopt);
}

TEST_F(SettingsFileTest, AFileThatCannotBeReplacedStaysAndNothingIsLeftBeside) {
    // A folder in the file's place cannot be replaced by a file.
    fs::create_directories(file_ / "inside");
    HeadlessMainDialog dialog;
    OpenWith(dialog);
    // A directory with an entry inside cannot be replaced by a file, so the write fails and the
    // directory survives.
    EXPECT_FALSE(WriteSettingsFile(dialog, file_.string()));
    EXPECT_TRUE(fs::is_directory(file_ / "inside"));

    // A parent folder that does not exist also makes the write fail.
    EXPECT_FALSE(WriteSettingsFile(dialog, (temp_.path() / "missing" / "Kestrune.stg").string()));

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp_.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // Only the fixture's three entries remain, so neither failed write left a temporary file in
    // the folder.
    EXPECT_EQ(names, (Entries{"Documents", "Kestrune.stg", "Other"}));
}

TEST(ParseSettingsRecordTest, ReadsBackEveryRecordTheWriterMakes) {
    struct Case {
        std::string subfolder;
        std::string folder;
    };
    const Case cases[] = {
        {"", ""},
        {"PAPERS", ""},
        {"", "/home/ann/Documents/Daily archive/"},
        {"ÉTUDES", "/home/ann/Dokumente/Tägliches Archiv/"},
        {std::string(308, 'S'), ""},
        {"", std::string(308, 'F')},
        {"ppprrrfld_", "ppprrrsfl_"},
    };
    // Each record's size is 52 plus the lengths, and parsing gives back exactly the defaults:
    // non-ASCII UTF-8, a 308-byte default on either side, and defaults that spell the other
    // field's key.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subfolder + " | " + c.folder);
        MainDialogMembers members;
        members.DefaultSubfolder = c.subfolder;
        members.DefaultFolder = c.folder;
        const std::optional<std::string> record = SettingsRecord(members);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->size(), 52 + c.subfolder.size() + c.folder.size());
        EXPECT_EQ(ParseSettingsRecord(*record), (StoredDefaults{c.subfolder, c.folder}));
    }
}

}  // namespace
