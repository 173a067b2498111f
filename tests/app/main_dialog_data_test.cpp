/*
 * Tests the subfolder list model, the headless main dialog that moves values between its members
 * and its controls, and SetStartValues, which fills the dialog for a fresh start. The list is
 * checked for sorted insertion and for selection by name and by prefix, both without regard to
 * case. It is also checked for a selection that stays on the same entry while other entries are
 * added or deleted. The dialog tests set a member, call UpdateControls to select it in the list,
 * then call UpdateMembers to read the selection back, which gives an empty subfolder when nothing
 * is selected.
 */
#include "app/main_dialog_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_tree.h"
#include "testsupport/scoped_temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Entries = std::vector<std::string>;

TEST(SubfolderListModelTest, KeepsEntriesSortedAndTheSelectionOnItsEntry) {
    SubfolderListModel list;
    // Added out of order; Entries comes back sorted, so the order of Add calls does not decide
    // position.
    for (const char* name : {"PAPERS", "DEVELOPMENT", "INTERNET"}) list.Add(name);
    EXPECT_EQ(list.Entries(), (Entries{"DEVELOPMENT", "INTERNET", "PAPERS"}));
    // The lower-case name selects the upper-case entry, so SelectName ignores case.
    ASSERT_TRUE(list.SelectName("internet"));

    // ART sorts to index 0 and pushes INTERNET from index 1 to 2, yet Selected still names
    // INTERNET: the selection follows the entry, not its index.
    list.Add("ART");  // before the selection
    list.Add("ZOO");  // after it
    EXPECT_EQ(list.Selected(), "INTERNET");
    list.DeleteAt(0);  // ART
    EXPECT_EQ(list.Selected(), "INTERNET");
    // With ART gone the list is DEVELOPMENT, INTERNET, PAPERS, ZOO, so index 1 is INTERNET;
    // deleting it clears the selection rather than moving it to a neighbour.
    list.DeleteAt(1);  // the selected entry itself
    EXPECT_EQ(list.Selected(), std::nullopt);
    EXPECT_EQ(list.Entries(), (Entries{"DEVELOPMENT", "PAPERS", "ZOO"}));
}

TEST(SubfolderListModelTest, SelectsTheFirstEntryThatBeginsWithTheText) {
    struct Case {
        const char* text;
        std::optional<std::string> selected;  // starting from INTERNET selected
    };
    // Each case starts from the sorted list DEVELOPMENT, INTERNET, INTERNET_OLD, PAPERS, so the
    // first match in sorted order wins; INTERNET_ matches only INTERNET_OLD.
    const Case cases[] = {
        {"INTERNET", "INTERNET"},  // the shorter of two names that both begin so
        {"internet", "INTERNET"},  // without regard to case
        {"Pap", "PAPERS"},        {"INTERNET_", "INTERNET_OLD"},
        {"", "DEVELOPMENT"},     // every entry begins with nothing
        {"TRAVEL", "INTERNET"},  // no entry begins so: the selection stays
        {"PAPERSX", "INTERNET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SubfolderListModel list;
        for (const char* name : {"PAPERS", "INTERNET_OLD", "INTERNET", "DEVELOPMENT"}) {
            list.Add(name);
        }
        // The selection is set first so that the cases with no match can show it is kept.
        ASSERT_TRUE(list.SelectName("INTERNET"));
        list.SelectPrefix(c.text);
        EXPECT_EQ(list.Selected(), c.selected);
    }
}

TEST(HeadlessMainDialogTest, ReadingTheControlsGivesTheSelectedEntryOrNothing) {
    HeadlessMainDialog dialog;
    dialog.List().Add("INTERNET");
    dialog.List().Add("PAPERS");
    // The member is lower case; UpdateControls selects PAPERS, and UpdateMembers writes back the
    // entry's own spelling.
    dialog.Members().Subfolder = "papers";
    dialog.UpdateControls();
    dialog.UpdateMembers();
    EXPECT_EQ(dialog.Members().Subfolder, "PAPERS");

    // Deleting the selected PAPERS clears the selection, so reading back gives an empty subfolder,
    // not the old value.
    dialog.List().DeleteAt(1);
    dialog.UpdateMembers();
    EXPECT_EQ(dialog.Members().Subfolder, "");
}

TEST(SetStartValuesTest, AFreshStartOpensTheDailyArchiveWithInternetSelected) {
    const ScopedTempDir temp;
    const std::string documents = (temp.path() / "Documents").string();
    CreateDefaultFolders(documents);
    HeadlessMainDialog dialog;
    // These members are given values other than the start values, so each expectation below shows
    // that SetStartValues overwrote them.
    dialog.Members().ZipType = ArchivePeriod::kAnnual;
    dialog.Members().SaveImages = false;
    dialog.Members().WaitComplete = true;
    dialog.Members().DefaultFolder = "/old/";

    SetStartValues(dialog, documents);

    const MainDialogMembers& members = dialog.Members();
    EXPECT_EQ(members.Folder, documents + "/Daily archive/");
    EXPECT_EQ(dialog.List().Entries(), (Entries{"DEVELOPMENT", "INTERNET", "PAPERS"}));
    EXPECT_EQ(dialog.List().Selected(), "INTERNET");
    EXPECT_EQ(members.Subfolder, "INTERNET");
    EXPECT_EQ(members.ZipType, ArchivePeriod::kDaily);
    EXPECT_TRUE(members.SaveImages);
    EXPECT_FALSE(members.WaitComplete);
    EXPECT_EQ(members.DefaultFolder, "");
    EXPECT_EQ(members.DefaultSubfolder, "");
}

TEST(SetStartValuesTest, WithoutADocumentsFolderTheFolderAndListStayEmpty) {
    HeadlessMainDialog dialog;
    // With an empty documents path there is no folder to list, but SaveImages still gets its start
    // value.
    SetStartValues(dialog, "");
    EXPECT_EQ(dialog.Members().Folder, "");
    EXPECT_EQ(dialog.Members().Subfolder, "");
    EXPECT_EQ(dialog.List().Count(), 0);
    EXPECT_TRUE(dialog.Members().SaveImages);
}

}  // namespace
