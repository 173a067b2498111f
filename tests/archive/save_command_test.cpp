#include "archive/save_command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "archive/archive_tree.h"
#include "base/unique_fd.h"
#include "links/resource_download.h"
#include "platform/curl/curl_http_client.h"
#include "platform/curl/curl_url_parser.h"
#include "platform/save_progress.h"
#include "platform/system/zip_library_loader.h"
#include "testsupport/fake_document.h"
#include "testsupport/fake_downloader.h"
#include "testsupport/fake_url_cache.h"
#include "testsupport/file_bytes.h"
#include "testsupport/local_date.h"
#include "testsupport/loopback_http_server.h"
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

// The number in the environment variable `name`, or `otherwise` when it is not set.
int EnvironmentNumber(const char* name, int otherwise) {
    const char* value = std::getenv(name);
    return value == nullptr ? otherwise : std::atoi(value);
}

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

    // The services of this fixture's saves, downloading through `downloader`.
    SaveServices ServicesWith(ResourceDownloader& downloader,
                              std::chrono::seconds time_limit = kDefaultSaveTimeLimit) {
        return SaveServices{
            .data_folder = data_,
            .ui = ui_,
            .downloader = downloader,
            .url_parser = url_parser_,
            .zip_library = library_,
            .today = [] { return LocalDate(2005, 3, 7); },
            .pause = [](std::chrono::milliseconds) {},
            .time_limit = time_limit,
        };
    }

    // Saves with the current directory elsewhere: a save goes by its data folder alone.
    SaveOutcome Save(std::unique_ptr<Document> document, SavedPage* saved = nullptr) {
        const ScopedCurrentDirectory elsewhere(temp_.path());
        const SaveOutcome result = SaveToArchive(choices_, std::move(document), services_, saved);
        EXPECT_TRUE(fs::equivalent(fs::current_path(), temp_.path()));
        return result;
    }

    // The fixture's services with another user interface or ZIP library.
    SaveServices ServicesWith(UserInterface& ui, ZipLibraryLoader& zip_library) {
        return SaveServices{.data_folder = data_,
                            .ui = ui,
                            .downloader = downloader_,
                            .url_parser = url_parser_,
                            .zip_library = zip_library,
                            .today = services_.today,
                            .pause = services_.pause};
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
    SaveServices services_ = ServicesWith(downloader_);
};

TEST_F(SaveToArchiveTest, PacksThePageAndWritesItsContentsEntry) {
    ASSERT_EQ(Save(Page()), SaveOutcome::kSaved);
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

    ASSERT_EQ(Save(Page()), SaveOutcome::kSaved);
    const std::string contents = ReadFileBytes(internet_ / "INTERNET_Contents.txt");
    const std::string entry_start = "\r\nINTERNET_050307.ZIP   INTERNET   ";
    const std::string entry_end = "   A Page   http://host/dir/page.htm\r\n";
    ASSERT_EQ(contents.size(), 2 * (entry_start.size() + page.size() + entry_end.size()));
    EXPECT_EQ(contents.substr(0, entry_start.size() + page.size() + entry_end.size()),
              entry_start + page + entry_end);

    // Both saves of the page are in the archive, under different names.
    const ReaderVerdict both = CheckWithReaders(archive.string(), 6);
    EXPECT_TRUE(both.ok) << both.failures;
}

TEST_F(SaveToArchiveTest, TheTimeLimitEndsTheStoringAndTheSaveSaysWhatItLeftOut) {
    // Six images from a server that sends each a byte every 100 ms, the first in half a second,
    // each next one half a second longer, where the save may spend two: fetched side by side or
    // one at a time, the first ones are stored and the last cannot be. KESTRUNE_SLOW_IMAGES and
    // KESTRUNE_SLOW_TIME_LIMIT (seconds) make it a page of thousands, for a run by hand.
    const int images = EnvironmentNumber("KESTRUNE_SLOW_IMAGES", 6);
    const int limit_seconds = EnvironmentNumber("KESTRUNE_SLOW_TIME_LIMIT", 2);
    LoopbackHttpServer server;
    std::string html = "<html><body>";
    for (int i = 0; i < images; ++i) {
        const std::string target = "/slow" + std::to_string(i) + ".gif";
        server.Serve(target,
                     {.body = "GIF89a" + std::string(static_cast<std::size_t>(i % 6) * 5, 'x'),
                      .behaviour = LoopbackHttpServer::Behaviour::kTrickle,
                      .trickle_interval = std::chrono::milliseconds(100)});
        html += "<img src=\"" + server.Url(target) + "\">";
    }
    html += "</body></html>";
    auto page = FakeDocument::WithHtml(server.Url("/page.htm"), "A Page", html);
    page->cache = &cache_;
    CurlHttpClient client;
    HttpResourceDownloader downloader(client, ui_);
    const SaveServices limited = ServicesWith(downloader, std::chrono::seconds(limit_seconds));

    SavedPage saved;
    ASSERT_EQ(SaveToArchive(choices_, std::move(page), limited, &saved), SaveOutcome::kSaved);
    const ReaderVerdict verdict = CheckWithReaders(saved.archive_path);
    ASSERT_TRUE(verdict.ok) << verdict.failures;
    const std::vector<std::string> names = EntryNames(verdict.entries);
    const auto stored =
        static_cast<int>(std::count_if(names.begin(), names.end(), [](const std::string& name) {
            return name.ends_with(".gif");
        }));
    // The first download starts within the time; the last cannot.
    EXPECT_GE(stored, 1);
    EXPECT_LT(stored, images);
    ASSERT_EQ(ui_.shown.size(), 1u);
    EXPECT_EQ(ui_.shown[0].kind, RecordingUserInterface::Shown::kMessage);
    EXPECT_TRUE(ui_.shown[0].text.starts_with(
        "The page was archived without " + std::to_string(images - stored) + " of its resources"))
        << ui_.shown[0].text;
}

TEST_F(SaveToArchiveTest, SaysWhichArchiveAndPageFileThePageWentTo) {
    SavedPage saved;
    ASSERT_EQ(Save(Page(), &saved), SaveOutcome::kSaved);
    EXPECT_EQ(fs::path(saved.archive_path), internet_ / "INTERNET_050307.ZIP");
    const ReaderVerdict verdict = CheckWithReaders(saved.archive_path, 3);
    ASSERT_TRUE(verdict.ok) << verdict.failures;
    EXPECT_EQ(saved.page_file, verdict.entries[0].name);

    // A save that stops says nothing.
    const SavedPage before = saved;
    choices_.Folder = (temp_.path() / "missing").string() + "/";
    EXPECT_EQ(Save(Page(), &saved), SaveOutcome::kStopped);
    EXPECT_EQ(saved.archive_path, before.archive_path);
    EXPECT_EQ(saved.page_file, before.page_file);
}

TEST_F(SaveToArchiveTest, LeftoversOfEarlierSavesAreNotPacked) {
    fs::create_directories(data_ / "TEMP" / "old_page_files");
    std::ofstream(data_ / "TEMP" / "old_page.htm") << "an earlier page";
    ASSERT_EQ(Save(Page()), SaveOutcome::kSaved);
    const ReaderVerdict verdict = CheckWithReaders((internet_ / "INTERNET_050307.ZIP").string(), 3);
    EXPECT_TRUE(verdict.ok) << verdict.failures;
}

TEST_F(SaveToArchiveTest, ASecondSaveWaitsForTheFirst) {
    // Another program holds the data folder's save lock.
    UniqueFd held = HoldSaveLock();
    ASSERT_TRUE(held.valid());
    std::optional<SaveOutcome> result;
    std::thread second([&] { result = Save(Page()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(data_ / "TEMP")) << "the work folder was touched under the lock";
    held.Close();
    second.join();
    EXPECT_EQ(result, SaveOutcome::kSaved);
}

// A user interface whose preview question holds its save (and so the save lock) until released.
class HeldPreviewUserInterface final : public RecordingUserInterface {
  public:
    bool AskYesNo(const std::string&, const std::string&) override {
        asked.set_value();
        released.get_future().wait();
        return true;
    }
    std::promise<void> asked;
    std::promise<void> released;
};

TEST_F(SaveToArchiveTest, ASecondSaveSaysWhichSaveItWaitsForBeforeItWaits) {
    HeldPreviewUserInterface first_ui;
    const SaveServices first_services = ServicesWith(first_ui, library_);
    SaveChoices first_choices = choices_;
    first_choices.PageName = "First Page";
    first_choices.PagePreview = true;
    std::optional<SaveOutcome> first_result;
    std::thread first([&] { first_result = SaveToArchive(first_choices, Page(), first_services); });
    ASSERT_EQ(first_ui.asked.get_future().wait_for(std::chrono::seconds(60)),
              std::future_status::ready);

    // The notice must come while the first save still holds the lock; releasing the first save
    // from the notice lets the second go on at once.
    std::atomic<bool> released{false};
    std::promise<void> noticed;
    bool noticed_while_held = false;
    ui_.on_notice = [&](const std::string& text) {
        if (text.empty() || released.exchange(true)) return;
        noticed_while_held = true;
        noticed.set_value();
        first_ui.released.set_value();
    };
    std::optional<SaveOutcome> second_result;
    std::thread second([&] { second_result = SaveToArchive(choices_, Page(), services_); });
    // Without a notice the first save is let go after a while, so that the test ends.
    if (noticed.get_future().wait_for(std::chrono::seconds(5)) != std::future_status::ready &&
        !released.exchange(true)) {
        first_ui.released.set_value();
    }
    first.join();
    second.join();

    EXPECT_EQ(first_result, SaveOutcome::kSaved);
    EXPECT_EQ(second_result, SaveOutcome::kSaved);
    EXPECT_TRUE(noticed_while_held);
    EXPECT_EQ(
        ui_.shown,
        (std::vector<Shown>{{Shown::kNotice, "waiting for the save of First Page to finish"}}));
    const ReaderVerdict verdict = CheckWithReaders((internet_ / "INTERNET_050307.ZIP").string(), 6);
    EXPECT_TRUE(verdict.ok) << verdict.failures;
}

TEST_F(SaveToArchiveTest, AReadOnlyDataFolderIsReportedAsSuch) {
    // Root may write anywhere: the save runs in a child process as an unprivileged user.
    fs::permissions(temp_.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(data_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec);
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        const SaveOutcome result = SaveToArchive(choices_, Page(), services_);
        std::string report = result == SaveOutcome::kSaved ? "saved\n" : "stopped\n";
        for (const Shown& shown : ui_.shown) report += shown.text + "\n";
        const bool written = ::write(channel[1], report.data(), report.size()) ==
                             static_cast<ssize_t>(report.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        report.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(report, "stopped\nThe data folder " + data_.string() +
                          " cannot be written: Permission denied. Nothing was saved.\n");
    EXPECT_FALSE(fs::exists(data_ / "TEMP"));
}

TEST_F(SaveToArchiveTest, AnInterruptedSaveStopsAndLeavesNothingBehind) {
    std::atomic<bool> interrupted{false};
    services_.cancelled = [&interrupted] { return interrupted.load(); };

    // Interrupted while another save holds the lock: it stops waiting at once, saving nothing.
    UniqueFd held = HoldSaveLock();
    ASSERT_TRUE(held.valid());
    std::optional<SaveOutcome> result;
    std::thread waiting([&] { result = Save(Page()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    interrupted = true;
    waiting.join();  // the lock is still held: only the interruption ends the wait
    held.Close();
    EXPECT_EQ(result, SaveOutcome::kStopped);
    EXPECT_FALSE(fs::exists(data_ / "TEMP"));

    // Interrupted while the page is saved: the half-saved page goes, nothing is packed.
    EXPECT_EQ(Save(Page()), SaveOutcome::kStopped);
    EXPECT_TRUE(fs::is_empty(data_ / "TEMP"));
    EXPECT_FALSE(fs::exists(internet_ / "INTERNET_050307.ZIP"));
    EXPECT_FALSE(fs::exists(internet_ / "INTERNET_Contents.txt"));
    // Only the notice of the wait, naming no page as the holder wrote none; no alert.
    EXPECT_EQ(
        ui_.shown,
        (std::vector<Shown>{{Shown::kNotice, "waiting for the save of another page to finish"}}));
}

TEST_F(SaveToArchiveTest, StopsWithoutLosingAnythingWhenItCannotGoOn) {
    // Nothing to save from.
    EXPECT_EQ(Save(nullptr), SaveOutcome::kStopped);
    EXPECT_EQ(ui_.shown,
              (std::vector<Shown>{
                  {Shown::kMessage, "Could not receive reference to HTMLDocument object !"}}));

    // Saving as is a no-op that succeeds.
    choices_.UseSaveAsDialog = true;
    EXPECT_EQ(Save(Page()), SaveOutcome::kSaved);
    EXPECT_FALSE(fs::exists(data_ / "TEMP"));
    choices_.UseSaveAsDialog = false;

    // The preview answered No: the page goes, the dialog stays.
    ui_.shown.clear();
    choices_.PagePreview = true;
    ui_.yes_no_answers = {false};
    EXPECT_EQ(Save(Page()), SaveOutcome::kStopped);
    ASSERT_EQ(ui_.viewed.size(), 1u);
    EXPECT_EQ(
        ui_.shown,
        (std::vector<Shown>{{Shown::kQuestion, "Page preview: Save a page into daily archive ?"}}));
    EXPECT_TRUE(PagesInWorkFolder().empty());
    choices_.PagePreview = false;

    // Other, with the file dialog cancelled: the page stays.
    choices_.ZipType = ArchivePeriod::kOther;
    EXPECT_EQ(Save(Page()), SaveOutcome::kStopped);
    EXPECT_EQ(ui_.zip_file_names_asked, 1);
    EXPECT_EQ(PagesInWorkFolder().size(), 1u);
    choices_.ZipType = ArchivePeriod::kDaily;

    // No ZIP library: told, the page stays, no entry.
    ui_.shown.clear();
    MissingLibrary missing;
    {
        const ScopedCurrentDirectory in_data(data_);
        EXPECT_EQ(SaveToArchive(choices_, Page(), ServicesWith(ui_, missing)),
                  SaveOutcome::kStopped);
    }
    EXPECT_EQ(ui_.shown, (std::vector<Shown>{{Shown::kAlert, "Could not load Dz_Ez32 !"}}));
    EXPECT_EQ(PagesInWorkFolder().size(), 1u);
    EXPECT_FALSE(fs::exists(internet_ / "INTERNET_Contents.txt"));

    // A packing that fails: the file at the archive path is no archive. It stays as it was.
    ui_.shown.clear();
    std::ofstream(internet_ / "INTERNET_050307.ZIP") << "not an archive";
    EXPECT_EQ(Save(Page()), SaveOutcome::kStopped);
    ASSERT_EQ(ui_.shown.size(), 1u);
    EXPECT_EQ(ui_.shown[0].kind, Shown::kAlert);
    EXPECT_EQ(ReadFileBytes(internet_ / "INTERNET_050307.ZIP"), "not an archive");
    EXPECT_EQ(PagesInWorkFolder().size(), 1u);
    EXPECT_FALSE(fs::exists(internet_ / "INTERNET_Contents.txt"));
}

TEST_F(SaveToArchiveTest, OtherSavesIntoTheChosenArchive) {
    choices_.ZipType = ArchivePeriod::kOther;
    const fs::path chosen = temp_.path() / "Documents" / "mine.zip";
    ui_.zip_file_names = {chosen.string()};
    ASSERT_EQ(Save(Page()), SaveOutcome::kSaved);
    const ReaderVerdict verdict = CheckWithReaders(chosen.string(), 3);
    EXPECT_TRUE(verdict.ok) << verdict.failures;
    EXPECT_TRUE(ReadFileBytes(temp_.path() / "Documents" / "Documents_Contents.txt")
                    .starts_with("\r\nmine.zip   Documents   a_page_a"));
}

// Records the stages of a save, and cancels it as the user would from the progress window once
// the stage `cancel_at` has begun.
class CancellingProgress final : public SaveProgress {
  public:
    explicit CancellingProgress(std::optional<SaveStage> cancel_at = std::nullopt)
        : cancel_at_(cancel_at) {}
    void Stage(SaveStage stage) override {
        stages.push_back(stage);
        if (stage == cancel_at_) cancelled = true;
    }
    void Fetched(const FetchCounts&) override {}

    std::vector<SaveStage> stages;
    std::atomic<bool> cancelled{false};

  private:
    std::optional<SaveStage> cancel_at_;
};

// The bytes of the archive and the contents file of the fixture's saves, as a cancelled save must
// leave them.
struct ArchiveState {
    std::string archive;
    std::string contents;
    bool operator==(const ArchiveState&) const = default;
};

TEST_F(SaveToArchiveTest, ACancelBeforeThePackingLeavesNoTraceAndOneAfterFinishesTheSave) {
    const fs::path archive = internet_ / "INTERNET_050307.ZIP";
    const fs::path contents = internet_ / "INTERNET_Contents.txt";
    ASSERT_EQ(Save(Page()), SaveOutcome::kSaved);
    const auto state = [&] {
        return ArchiveState{ReadFileBytes(archive), ReadFileBytes(contents)};
    };
    const struct {
        SaveStage cancel_at;
        bool saved;  // the packing had begun: an archive never gets half a page
    } cases[] = {
        {SaveStage::kRead, false},
        {SaveStage::kPasses, false},
        {SaveStage::kPacking, true},
        {SaveStage::kContents, true},
    };
    int pages = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(StageName(c.cancel_at)));
        const ArchiveState before = state();
        CancellingProgress progress(c.cancel_at);
        services_.progress = &progress;
        services_.cancelled = [&progress] { return progress.cancelled.load(); };
        const SaveOutcome result = Save(Page());
        EXPECT_TRUE(progress.cancelled);
        if (c.saved) {
            EXPECT_EQ(result, SaveOutcome::kSaved);
            ++pages;
            // The whole page and its contents entry, the archive sound.
            EXPECT_TRUE(CheckWithReaders(archive.string(), 3 * pages).ok);
            const std::string entries = ReadFileBytes(contents);
            // Each entry stands between line ends of its own.
            EXPECT_EQ(std::count(entries.begin(), entries.end(), '\n'), 2 * pages);
        } else {
            EXPECT_EQ(result, SaveOutcome::kStopped);
            EXPECT_EQ(state(), before);
            EXPECT_TRUE(fs::is_empty(data_ / "TEMP"));
        }
        // A cancelled save stops before the packing; a finished one goes through every stage.
        const std::vector<SaveStage> before_packing = {SaveStage::kRead, SaveStage::kPasses};
        const std::vector<SaveStage> every_stage = {SaveStage::kRead,     SaveStage::kPasses,
                                                    SaveStage::kFetching, SaveStage::kPasses,
                                                    SaveStage::kPacking,  SaveStage::kContents};
        EXPECT_EQ(progress.stages, c.saved ? every_stage : before_packing);
    }
    // Nothing was said of the cancelled saves.
    EXPECT_EQ(ui_.shown, std::vector<Shown>{});
}

TEST_F(SaveToArchiveTest, ACancelWhileAResourceStallsLeavesNothingBehind) {
    const fs::path archive = internet_ / "INTERNET_050307.ZIP";
    const fs::path contents = internet_ / "INTERNET_Contents.txt";
    ASSERT_EQ(Save(Page()), SaveOutcome::kSaved);
    const ArchiveState before{ReadFileBytes(archive), ReadFileBytes(contents)};

    // A picture whose server never answers, after one that is had at once.
    LoopbackHttpServer server;
    server.Serve("/stalls.gif", {.behaviour = LoopbackHttpServer::Behaviour::kSilent});
    auto page = FakeDocument::WithHtml("http://host/dir/page.htm", "A Page",
                                       "<html><body><img src=\"logo.gif\"><img src=\"" +
                                           server.Url("/stalls.gif") + "\"></body></html>");
    page->cache = &cache_;
    // The user presses Cancel while the picture is awaited: the transfer and the save both ask
    // the one cancel, as the dialog's run wires them.
    std::atomic<bool> cancel{false};
    const std::function<bool()> cancelled = [&cancel] { return cancel.load(); };
    CurlHttpClient client;
    client.set_cancelled(cancelled);
    HttpResourceDownloader downloader(client, ui_);
    SaveServices services = ServicesWith(downloader);
    services.cancelled = cancelled;
    CancellingProgress progress;
    services.progress = &progress;
    std::thread user([&] {
        for (int waited = 0; waited < 600 && server.RequestCount() == 0; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        cancel = true;
    });
    const SaveOutcome result = SaveToArchive(choices_, std::move(page), services);
    user.join();

    EXPECT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(result, SaveOutcome::kStopped);
    EXPECT_EQ((ArchiveState{ReadFileBytes(archive), ReadFileBytes(contents)}), before);
    EXPECT_TRUE(fs::is_empty(data_ / "TEMP"));
    // The passes go on after the cancelled fetching, only to end the save.
    EXPECT_EQ(progress.stages, (std::vector<SaveStage>{SaveStage::kRead, SaveStage::kPasses,
                                                       SaveStage::kFetching, SaveStage::kPasses}));
}

}  // namespace
