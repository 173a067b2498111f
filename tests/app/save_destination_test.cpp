/*
 * Checks that ResolveSaveDestination settles on the same archive folder and subfolder the main
 * dialog opens with, and that command-line choices win over stored defaults. ArchiveFolders builds
 * a temporary tree: a documents folder whose "Daily archive" holds three subfolders, a second
 * folder "other" with three more, and an empty folder. Each test runs a table of cases under
 * SCOPED_TRACE, so a failure names its case. Refusals are compared by their exact message text, so
 * any change to the resolver's wording or subfolder ordering must be made here too.
 */
#include "app/save_destination.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/main_dialog_data.h"
#include "app/settings_file.h"
#include "testsupport/scoped_temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A documents folder with the default archive tree, and two more archive folders.
class ArchiveFolders {
  public:
    // "Development" exists under both archive folders, so a stored prefix such as "dev" finds a
    // match whichever folder is in use.
    ArchiveFolders() {
        for (const char* subfolder : {"Internet", "Development", "Papers"}) {
            fs::create_directories(documents() / "Daily archive" / subfolder);
        }
        for (const char* subfolder : {"Recipes", "Devices", "Development"}) {
            fs::create_directories(root() / "other" / subfolder);
        }
        fs::create_directories(root() / "empty");
    }
    fs::path root() const { return temp_.path(); }
    fs::path documents() const { return temp_.path() / "Documents"; }
    // The trailing slash matches the folder strings the dialog and resolver return; for example,
    // Folder("other") gives the temporary root plus "/other/".
    std::string Folder(const char* name) const { return (root() / name).string() + "/"; }

  private:
    // Every path is built from temp_, so each ArchiveFolders object works on its own separate
    // tree.
    ScopedTempDir temp_;
};

// The choices the main dialog opens with, as its data exchange makes them.
MainDialogMembers DialogOpensWith(const std::string& documents_folder,
                                  const StoredDefaults& stored) {
    // The start values are set first and the stored settings record is applied after them, so
    // stored defaults override the start values. UpdateMembers then reads the dialog's state back
    // into the members this function returns.
    HeadlessMainDialog dialog;
    SetStartValues(dialog, documents_folder);
    MainDialogMembers defaults;
    defaults.DefaultFolder = stored.folder;
    defaults.DefaultSubfolder = stored.subfolder;
    ApplySettingsRecord(SettingsRecord(defaults).value(), dialog);
    dialog.UpdateMembers();
    return dialog.Members();
}

TEST(ResolveSaveDestinationTest, TakesTheChoicesTheDialogOpensWith) {
    const ArchiveFolders folders;
    const std::string documents = folders.documents().string();
    struct Case {
        const char* name;
        std::string documents_folder;
        StoredDefaults stored;
        std::string folder;     // where the save goes
        std::string subfolder;  // empty: the run is refused
    };
    // StoredDefaults lists the subfolder before the folder, so {"dev", other} means subfolder
    // "dev" in folder "other". Subfolders are matched by a case-insensitive prefix; "De" in
    // "other" gives DEVELOPMENT, the first of DEVELOPMENT, DEVICES and RECIPES.
    const Case cases[] = {
        {"start values", documents, {}, documents + "/Daily archive/", "INTERNET"},
        {"a stored subfolder, by its first letters",
         documents,
         {"dev", ""},
         documents + "/Daily archive/",
         "DEVELOPMENT"},
        {"a stored folder keeps INTERNET wanted, which it lacks",
         documents,
         {"", folders.Folder("other")},
         folders.Folder("other"),
         ""},
        {"a stored folder and subfolder",
         documents,
         {"dev", folders.Folder("other")},
         folders.Folder("other"),
         "DEVELOPMENT"},
        {"a stored subfolder the first entry begins with",
         documents,
         {"De", folders.Folder("other")},
         folders.Folder("other"),
         "DEVELOPMENT"},
        {"without a documents folder, the stored one",
         "",
         {"REC", folders.Folder("other")},
         folders.Folder("other"),
         "RECIPES"},
        {"a stored folder without subfolders",
         documents,
         {"", folders.Folder("empty")},
         folders.Folder("empty"),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MainDialogMembers dialog = DialogOpensWith(c.documents_folder, c.stored);
        EXPECT_EQ(dialog.Folder, c.folder);
        EXPECT_EQ(dialog.Subfolder, c.subfolder);
        // The empty third argument gives no command-line choices, so only the documents folder and
        // the stored defaults decide the result.
        const Result<SaveDestination> resolved =
            ResolveSaveDestination(c.documents_folder, c.stored, {});
        // An expected empty subfolder means a refusal only when the folder has subfolders. For the
        // empty folder, both the dialog and the resolver settle on no subfolder and the run goes
        // ahead.
        const bool has_subfolders = c.folder != folders.Folder("empty");
        if (c.subfolder.empty() && has_subfolders) {
            ASSERT_FALSE(resolved.ok());
            // The refusal names the folder with its slash and lists its subfolders in upper case,
            // sorted.
            EXPECT_EQ(resolved.status().message(),
                      "No subfolder of " + c.folder +
                          " is chosen. Give one with --subfolder; there are: DEVELOPMENT, "
                          "DEVICES, RECIPES.");
            continue;
        }
        ASSERT_TRUE(resolved.ok()) << resolved.status().message();
        // The resolver must agree with the dialog's own data exchange, not just with the table.
        EXPECT_EQ(resolved.value().folder, dialog.Folder);
        EXPECT_EQ(resolved.value().subfolder, dialog.Subfolder);
        // No period is given in these cases, so the daily period applies.
        EXPECT_EQ(resolved.value().period, ArchivePeriod::kDaily);
    }
}

TEST(ResolveSaveDestinationTest, TakesTheCommandLinesChoicesOverTheStoredOnes) {
    const ArchiveFolders folders;
    const std::string documents = folders.documents().string();
    // Only a stored subfolder is given, PAPERS. With no stored folder, the documents folder's
    // "Daily archive" is used unless --folder is given.
    const StoredDefaults stored{"PAPERS", ""};
    struct Case {
        const char* name;
        std::string documents_folder;
        DestinationChoices given;
        std::string folder;
        std::string subfolder;
        std::string refusal;  // the message when the run is refused
    };
    // An empty expected folder stands for the documents folder's "Daily archive/", as the check at
    // 174 shows. A folder given without a slash comes back with one added, while the "does not
    // exist" message quotes the folder exactly as it was given.
    const Case cases[] = {
        {"a period", documents, {.period = ArchivePeriod::kAnnual}, "", "PAPERS", ""},
        {"a subfolder by its name in any case",
         documents,
         {.subfolder = "internet"},
         "",
         "INTERNET",
         ""},
        {"a folder, without a slash",
         documents,
         {.folder = (folders.root() / "other").string(), .subfolder = "recipes"},
         folders.Folder("other"),
         "RECIPES",
         ""},
        {"a subfolder that is not there",
         documents,
         {.subfolder = "TRAVEL"},
         "",
         "",
         "The archive folder " + documents +
             "/Daily archive/ has no subfolder TRAVEL; its subfolders are: DEVELOPMENT, "
             "INTERNET, PAPERS."},
        {"a folder that is not there",
         documents,
         {.folder = (folders.root() / "gone").string()},
         "",
         "",
         "The archive folder " + (folders.root() / "gone").string() + " does not exist."},
        {"no folder at all",
         "",
         {},
         "",
         "",
         "There is no archive folder: no documents folder was found. Give one with --folder."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<SaveDestination> resolved =
            ResolveSaveDestination(c.documents_folder, stored, c.given);
        if (!c.refusal.empty()) {
            ASSERT_FALSE(resolved.ok());
            EXPECT_EQ(resolved.status().message(), c.refusal);
            continue;
        }
        ASSERT_TRUE(resolved.ok()) << resolved.status().message();
        EXPECT_EQ(resolved.value().folder,
                  c.folder.empty() ? documents + "/Daily archive/" : c.folder);
        EXPECT_EQ(resolved.value().subfolder, c.subfolder);
        // A period given on the command line is kept, and without one the period is daily.
        EXPECT_EQ(resolved.value().period, c.given.period.value_or(ArchivePeriod::kDaily));
    }
}

}  // namespace
