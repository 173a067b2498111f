#include "archive/save_command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "archive/archive_tree.h"
#include "base/unique_fd.h"
#include "platform/curl/curl_url_parser.h"
#include "platform/system/zip_library_loader.h"
#include "testsupport/fake_document.h"
#include "testsupport/fake_downloader.h"
#include "testsupport/fake_url_cache.h"
#include "testsupport/file_bytes.h"
#include "testsupport/local_date.h"
#include "testsupport/recording_user_interface.h"
#include "testsupport/scoped_temp_dir.h"
#include "testsupport/zip_readers.h"

namespace fs = std::filesystem;

namespace {

using Shown = RecordingUserInterface::Shown;

class MissingLibrary final : public ZipLibraryLoader {
  public:
    std::unique_ptr<ZipLibrary> Load() override { return nullptr; }
};

// A whole save into a fresh archive tree, with the real ZIP library and real files.
class SaveToArchiveTest : public testing::Test {
  protected:
    SaveToArchiveTest() {
        fs::create_directories(data_);
        CreateDefaultFolders((temp_.path() / "Documents").string());
        cache_.contents = {{"http://host/dir/logo.gif", "GIF89a"}};
        choices_.PageName = "A Page";
        choices_.PageUrl = "http://host/dir/page.htm";
        choices_.Folder = archive_folder_.string() + "/";
        choices_.Subfolder = "INTERNET";
    }

    std::unique_ptr<FakeDocument> Page() {
        auto page = FakeDocument::WithHtml(
            "http://host/dir/page.htm", "A Page",
            "<html><body><img src=\"logo.gif\"><a href=\"next.htm\">next</a></body></html>");
        page->cache = &cache_;
        return page;
    }

    // Saves with the current directory elsewhere: a save goes by its data folder alone.
    int Save(std::unique_ptr<Document> document, SavedPage* saved = nullptr) {
        const ScopedCurrentDirectory elsewhere(temp_.path());
        const int result = SaveToArchive(choices_, std::move(document), services_, saved);
        EXPECT_TRUE(fs::equivalent(fs::current_path(), temp_.path()));
        return result;
    }

    // The data folder's save lock, taken as another program would; nothing when it cannot be.
    UniqueFd HoldSaveLock() const {
        UniqueFd held(::open((data_ / ".kestrune-save.lock").c_str(), O_RDWR | O_CREAT, 0600));
        if (held.valid() && ::flock(held.get(), LOCK_EX) != 0) held.Reset();
        return held;
    }

    // The page files left in the work folder.
    std::vector<std::string> PagesInWorkFolder() const {
        std::vector<std::string> pages;
        for (const auto& entry : fs::directory_iterator(data_ / "TEMP")) {
            if (entry.is_regular_file()) pages.push_back(entry.path().filename().string());
        }
        return pages;
    }

    ScopedTempDir temp_;
    const fs::path data_ = temp_.path() / "data";
    const fs::path archive_folder_ = temp_.path() / "Documents" / "Daily archive";
    const fs::path internet_ = archive_folder_ / "Internet";
    RecordingUserInterface ui_;
    FakeUrlCache cache_;
    FakeDownloader downloader_;
    DzEz32Loader library_;
    SaveChoices choices_;
    CurlUrlParser url_parser_;
    SaveServices services_{
        .data_folder = data_,
        .ui = ui_,
        .downloader = downloader_,
        .url_parser = url_parser_,
        .zip_library = library_,
        .today = [] { return LocalDate(2005, 3, 7); },
        .pause = [](std::chrono::milliseconds) {},
    };
};

TEST_F(SaveToArchiveTest, PacksThePageAndWritesItsContentsEntry) {
    ASSERT_EQ(Save(Page()), 1);
    EXPECT_TRUE(ui_.shown.empty());

    // "INTERNET" went into the "Internet" folder the user sees.
    const fs::path archive = internet_ / "INTERNET_050307.ZIP";
    const ReaderVerdict verdict = CheckWithReaders(archive.string());
    ASSERT_TRUE(verdict.ok) << verdict.failures;
    const std::vector<std::string> names = EntryNames(verdict.entries);
    // The page, its resource folder and the image in it, with paths relative to the work folder.
    ASSERT_EQ(names.size(), 3u) << testing::PrintToString(names);
    const std::string page = names[0];
    ASSERT_TRUE(page.starts_with("a_page_a") && page.ends_with(".htm")) << page;
    const std::string stem = page.substr(0, page.size() - 4);
    EXPECT_EQ(names[1], stem + "_files/");
    EXPECT_EQ(names[2], stem + "_files/logo.gif");
    EXPECT_TRUE(PagesInWorkFolder().empty());

    ASSERT_EQ(Save(Page()), 1);
    const std::string contents = ReadFileBytes(internet_ / "Internet_Contents.txt");
    const std::string entry_start = "\r\nINTERNET_050307.ZIP   Internet   ";
    const std::string entry_end = "   A Page   http://host/dir/page.htm\r\n";
    ASSERT_EQ(contents.size(), 2 * (entry_start.size() + page.size() + entry_end.size()));
    EXPECT_EQ(contents.substr(0, entry_start.size() + page.size() + entry_end.size()),
              entry_start + page + entry_end);

    // Both saves of the page are in the archive, under different names.
    const ReaderVerdict both = CheckWithReaders(archive.string(), 6);
    EXPECT_TRUE(both.ok) << both.failures;
}

TEST_F(SaveToArchiveTest, SaysWhichArchiveAndPageFileThePageWentTo) {
    SavedPage saved;
    ASSERT_EQ(Save(Page(), &saved), 1);
    EXPECT_EQ(fs::path(saved.archive_path), internet_ / "INTERNET_050307.ZIP");
    const ReaderVerdict verdict = CheckWithReaders(saved.archive_path, 3);
    ASSERT_TRUE(verdict.ok) << verdict.failures;
    EXPECT_EQ(saved.page_file, verdict.entries[0].name);

    // A save that stops says nothing.
    const SavedPage before = saved;
    choices_.Folder = (temp_.path() / "missing").string() + "/";
    EXPECT_EQ(Save(Page(), &saved), 0);
    EXPECT_EQ(saved.archive_path, before.archive_path);
    EXPECT_EQ(saved.page_file, before.page_file);
}

TEST_F(SaveToArchiveTest, LeftoversOfEarlierSavesAreNotPacked) {
    fs::create_directories(data_ / "TEMP" / "old_page_files");
    std::ofstream(data_ / "TEMP" / "old_page.htm") << "an earlier page";
    ASSERT_EQ(Save(Page()), 1);
    const ReaderVerdict verdict = CheckWithReaders((internet_ / "INTERNET_050307.ZIP").string(), 3);
    EXPECT_TRUE(verdict.ok) << verdict.failures;
}

TEST_F(SaveToArchiveTest, ASecondSaveWaitsForTheFirst) {
    // Another program holds the data folder's save lock.
    UniqueFd held = HoldSaveLock();
    ASSERT_TRUE(held.valid());
    int result = -1;
    std::thread second([&] { result = Save(Page()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(data_ / "TEMP")) << "the work folder was touched under the lock";
    held.Close();
    second.join();
    EXPECT_EQ(result, 1);
}

TEST_F(SaveToArchiveTest, AnInterruptedSaveStopsAndLeavesNothingBehind) {
    std::atomic<bool> interrupted{false};
    services_.cancelled = [&interrupted] { return interrupted.load(); };

    // Interrupted while another save holds the lock: it stops waiting at once, saving nothing.
    UniqueFd held = HoldSaveLock();
    ASSERT_TRUE(held.valid());
    int result = -1;
    std::thread waiting([&] { result = Save(Page()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    interrupted = true;
    waiting.join();  // the lock is still held: only the interruption ends the wait
    held.Close();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(fs::exists(data_ / "TEMP"));

    // Interrupted while the page is saved: the half-saved page goes, nothing is packed.
    EXPECT_EQ(Save(Page()), 0);
    EXPECT_TRUE(fs::is_empty(data_ / "TEMP"));
    EXPECT_FALSE(fs::exists(internet_ / "INTERNET_050307.ZIP"));
    EXPECT_FALSE(fs::exists(internet_ / "Internet_Contents.txt"));
    EXPECT_TRUE(ui_.shown.empty());
}

TEST_F(SaveToArchiveTest, StopsWithoutLosingAnythingWhenItCannotGoOn) {
    // Nothing to save from.
    EXPECT_EQ(Save(nullptr), 0);
    EXPECT_EQ(ui_.shown,
              (std::vector<Shown>{
                  {Shown::kMessage, "Could not receive reference to HTMLDocument object !"}}));

    // Saving as is a no-op that succeeds.
    choices_.UseSaveAsDialog = true;
    EXPECT_EQ(Save(Page()), 1);
    EXPECT_FALSE(fs::exists(data_ / "TEMP"));
    choices_.UseSaveAsDialog = false;

    // The preview answered No: the page goes, the dialog stays.
    ui_.shown.clear();
    choices_.PagePreview = true;
    ui_.yes_no_answers = {false};
    EXPECT_EQ(Save(Page()), 0);
    ASSERT_EQ(ui_.viewed.size(), 1u);
    EXPECT_EQ(
        ui_.shown,
        (std::vector<Shown>{{Shown::kQuestion, "Page preview: Save a page into daily archive ?"}}));
    EXPECT_TRUE(PagesInWorkFolder().empty());
    choices_.PagePreview = false;

    // Other, with the file dialog cancelled: the page stays.
    choices_.ZipType = ArchivePeriod::kOther;
    EXPECT_EQ(Save(Page()), 0);
    EXPECT_EQ(ui_.zip_file_names_asked, 1);
    EXPECT_EQ(PagesInWorkFolder().size(), 1u);
    choices_.ZipType = ArchivePeriod::kDaily;

    // No ZIP library: told, the page stays, no entry.
    ui_.shown.clear();
    MissingLibrary missing;
    {
        const ScopedCurrentDirectory in_data(data_);
        const SaveServices no_zip{.data_folder = data_,
                                  .ui = ui_,
                                  .downloader = downloader_,
                                  .url_parser = url_parser_,
                                  .zip_library = missing,
                                  .today = services_.today,
                                  .pause = services_.pause};
        EXPECT_EQ(SaveToArchive(choices_, Page(), no_zip), 0);
    }
    EXPECT_EQ(ui_.shown, (std::vector<Shown>{{Shown::kAlert, "Could not load Dz_Ez32 !"}}));
    EXPECT_EQ(PagesInWorkFolder().size(), 1u);
    EXPECT_FALSE(fs::exists(internet_ / "Internet_Contents.txt"));

    // A packing that fails: the file at the archive path is no archive. It stays as it was.
    ui_.shown.clear();
    std::ofstream(internet_ / "INTERNET_050307.ZIP") << "not an archive";
    EXPECT_EQ(Save(Page()), 0);
    ASSERT_EQ(ui_.shown.size(), 1u);
    EXPECT_EQ(ui_.shown[0].kind, Shown::kAlert);
    EXPECT_EQ(ReadFileBytes(internet_ / "INTERNET_050307.ZIP"), "not an archive");
    EXPECT_EQ(PagesInWorkFolder().size(), 1u);
    EXPECT_FALSE(fs::exists(internet_ / "Internet_Contents.txt"));
}

TEST_F(SaveToArchiveTest, OtherSavesIntoTheChosenArchive) {
    choices_.ZipType = ArchivePeriod::kOther;
    const fs::path chosen = temp_.path() / "Documents" / "mine.zip";
    ui_.zip_file_names = {chosen.string()};
    ASSERT_EQ(Save(Page()), 1);
    const ReaderVerdict verdict = CheckWithReaders(chosen.string(), 3);
    EXPECT_TRUE(verdict.ok) << verdict.failures;
    EXPECT_TRUE(ReadFileBytes(temp_.path() / "Documents" / "Documents_Contents.txt")
                    .starts_with("\r\nmine.zip   Documents   a_page_a"));
}

}  // namespace
