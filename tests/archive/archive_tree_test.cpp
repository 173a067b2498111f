/*
 * Checks the archive-tree helpers on a real temporary folder. CreateDefaultFolders makes Daily
 * archive with its three default subfolders; FillSubfolderList refills a ListBox from a folder's
 * subfolders; ResolveSubfolder maps a listed name back to a path. VectorListBox stands in for a
 * list control and keeps its entries in a vector that the tests read directly.
 */
#include "archive/archive_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/list_box.h"
#include "testsupport/scoped_temp_dir.h"

namespace fs = std::filesystem;

namespace {

class VectorListBox : public ListBox {
  public:
    int Count() const override { return static_cast<int>(entries.size()); }
    void DeleteAt(int index) override { entries.erase(entries.begin() + index); }
    void Add(const std::string& text) override { entries.push_back(text); }
    std::vector<std::string> entries;
};

TEST(CreateDefaultFoldersTest, MakesTheTreeOnceAndLeavesItAloneLater) {
    const ScopedTempDir temp;
    const fs::path documents = temp.path() / "Documents";
    CreateDefaultFolders(documents.string());
    for (const char* subfolder : {"Internet", "Papers", "Development"}) {
        EXPECT_TRUE(fs::is_directory(documents / "Daily archive" / subfolder)) << subfolder;
    }

    // What the user keeps, adds or removes: contents stay, removed defaults come back.
    std::ofstream(documents / "Daily archive" / "Internet" / "INTERNET_.ZIP") << "zip";
    fs::create_directory(documents / "Daily archive" / "Travel");
    fs::remove(documents / "Daily archive" / "Papers");
    CreateDefaultFolders(documents.string());
    EXPECT_TRUE(fs::exists(documents / "Daily archive" / "Internet" / "INTERNET_.ZIP"));
    EXPECT_TRUE(fs::is_directory(documents / "Daily archive" / "Travel"));
    EXPECT_TRUE(fs::is_directory(documents / "Daily archive" / "Papers"));

    // No documents folder: nothing is made, not even where the program runs.
    const ScopedCurrentDirectory elsewhere(temp.path());
    CreateDefaultFolders("");
    EXPECT_FALSE(fs::exists(temp.path() / "Daily archive"));
}

TEST(FillSubfolderListTest, ListsSubfoldersUpperCasedAndSorted) {
    const ScopedTempDir temp;
    // The expected list leaves out every name with an underscore, the name starting with a dot,
    // and the plain file.
    for (const char* name : {"Travel notes", "Internet", "MAIL_INBOX", "Mail_Inbox", "_INBOX",
                             "INBOX", ".hidden", "box", "\xC3\xA9t\xC3\xA9"}) {
        fs::create_directory(temp.path() / name);
    }
    std::ofstream(temp.path() / "file.txt") << "x";
    VectorListBox list;
    list.entries = {"STALE"};

    // The stale entry is removed first; upper-casing reaches the UTF-8 accented letters, and byte
    // order sorts them after the ASCII names.
    FillSubfolderList(temp.path().string(), list);
    EXPECT_EQ(list.entries, (std::vector<std::string>{"BOX", "INBOX", "INTERNET", "TRAVEL NOTES",
                                                      "\xC3\x89T\xC3\x89"}));

    // A missing folder leaves the list empty instead of keeping the old entries.
    FillSubfolderList((temp.path() / "missing").string(), list);
    EXPECT_TRUE(list.entries.empty());
}

TEST(ResolveSubfolderTest, FindsTheFolderTheUserSeesWhateverItsCase) {
    const ScopedTempDir temp;
    fs::create_directory(temp.path() / "Internet");
    const std::string folder = temp.path().string() + "/";
    // An existing folder matches in any case and comes back with its own spelling.
    EXPECT_EQ(ResolveSubfolder(folder, "INTERNET"), folder + "Internet");
    // A folder given without its trailing slash gets one before the subfolder is added.
    EXPECT_EQ(ResolveSubfolder(temp.path().string(), "internet"), folder + "Internet");
    // A subfolder that does not exist keeps the given name, and an empty one gives the folder
    // itself.
    EXPECT_EQ(ResolveSubfolder(folder, "PAPERS"), folder + "PAPERS");
    EXPECT_EQ(ResolveSubfolder(folder, ""), folder);
}

}  // namespace
