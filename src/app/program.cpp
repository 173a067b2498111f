#include "app/program.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/data_folder.h"
#include "app/main_dialog_data.h"
#include "app/options_file.h"
#include "app/remembering_user_interface.h"
#include "app/save_reporting.h"
#include "app/settings_file.h"
#include "app/start_up.h"
#include "archive/archive_tree.h"
#include "archive/folder_repair.h"
#include "archive/save_command.h"
#include "index/index_updates.h"
#include "index/page_index_store.h"
#include "platform/browser.h"
#include "platform/document.h"
#include "platform/save_progress.h"
#include "platform/system/documents_folder.h"
#include "platform/user_interface.h"

namespace fs = std::filesystem;

namespace {

// The browser's own failure names the address and tells how to start Chromium so that it
// listens there: that advice is given once, by the browser adapter.
std::string UnreachableMessage(const Status& status) {
    return "Could not reach the browser: " + ResultCodeText(status);
}

std::string NoPageMessage(const std::string& wanted, const StartUpResult& start) {
    if (!start.failure.ok()) return "Found no page to archive: " + ResultCodeText(start.failure);
    if (!wanted.empty()) {
        return "No open page has the target id \"" + wanted + "\" or a URL that contains it.";
    }
    return "The page in front is not among the browser's pages.";
}

// ": A, B, C." for the entries of `list`, or "." without any.
std::string ListedAs(const SubfolderListModel& list) {
    std::string text;
    for (const std::string& entry : list.Entries()) text += (text.empty() ? ": " : ", ") + entry;
    return text + ".";
}

// Makes the data folder the current directory, after taking a relative --folder from the
// directory the program was started in. False, after telling the user why, when the data folder
// is unusable.
bool SetUpDataFolder(CommandLine& line, UserInterface& ui) {
    if (line.folder) {
        std::error_code error;
        const fs::path absolute = fs::absolute(*line.folder, error);
        if (!error) line.folder = absolute.string();
    }
    const Result<std::string> data_folder = EnterDataFolder();
    if (!data_folder.ok()) ui.ShowMessage(data_folder.status().message());
    return data_folder.ok();
}

// Adds the page just saved to the search index, as the save's last step. The archive is the
// truth: an index that cannot be written is reported, and the save stands.
void IndexSavedPage(const SavedPage& saved, const SaveChoices& choices, const fs::path& data_folder,
                    UserInterface& ui) {
    if (saved.archive_path.empty()) return;
    const Status status = AddSavedPage(data_folder / PageIndex::kFileName, saved.archive_path,
                                       saved.page_file, choices.PageName, choices.PageUrl);
    if (!status.ok()) {
        ui.ShowMessage(
            "The page was archived, but it could not be added to the search index "
            "(\"kestrune index --rebuild\" adds it later): " +
            status.message());
    }
}

// The folders a rebuild of the index reads when none is given: the stored default folder and
// the documents folder's "Daily archive". The data folder must be the current directory.
std::vector<fs::path> DefaultIndexFolders() {
    std::vector<fs::path> folders;
    HeadlessMainDialog dialog;
    ReadSettingsFile(dialog);
    const std::string& stored = dialog.Members().DefaultFolder;
    if (!stored.empty()) folders.push_back(fs::path(stored).lexically_normal());
    const std::string documents_folder = DocumentsFolder();
    if (!documents_folder.empty()) {
        const fs::path daily = (fs::path(documents_folder) / "Daily archive").lexically_normal();
        if (folders.empty() || folders.front() != daily) folders.push_back(daily);
    }
    return folders;
}

// Rebuilds the search index from the folders the command line names (taken from the directory
// the program was started in), else from the default ones. Progress goes to standard error, one
// line per archive, and so does each archive passed over; the summary to standard output.
int RunIndexRebuild(const CommandLine& line, const ProgramServices& services) {
    std::vector<fs::path> folders;
    for (const std::string& folder : line.index_folders) {
        std::error_code error;
        const fs::path absolute = fs::absolute(folder, error);
        folders.push_back(error ? fs::path(folder) : absolute);
    }
    const Result<std::string> data_folder = EnterDataFolder();
    if (!data_folder.ok()) {
        services.err << "kestrune: " << data_folder.status().message() << '\n';
        return 1;
    }
    if (folders.empty()) folders = DefaultIndexFolders();
    if (folders.empty()) {
        services.err << "kestrune: there is no archive folder to index: no default folder is "
                        "stored and no documents folder was found. Name the folders to index.\n";
        return 1;
    }
    Result<std::unique_ptr<PageIndexStore>> index =
        PageIndexStore::OpenStore(fs::path(data_folder.value()) / PageIndex::kFileName);
    if (!index.ok()) {
        services.err << "kestrune: " << index.status().message() << '\n';
        return 1;
    }
    for (const fs::path& folder : folders) services.err << "Indexing " << folder.string() << '\n';
    const Result<RebuildReport> rebuilt = RebuildIndex(
        *index.value(), folders,
        [&services](std::size_t done, std::size_t total, const std::string& archive) {
            services.err << '[' << done << '/' << total << "] " << archive << std::endl;
        });
    if (!rebuilt.ok()) {
        services.err << "kestrune: " << rebuilt.status().message() << '\n';
        return 1;
    }
    const RebuildReport& report = rebuilt.value();
    for (const std::string& skipped : report.skipped) services.err << skipped << '\n';
    services.out << "Indexed " << report.pages << " pages from " << report.archives << " archives; "
                 << report.skipped.size() << " passed over; " << report.forgotten
                 << " archives no longer there removed from the index.\n";
    return report.skipped.empty() ? 0 : 1;
}

// The user's browser at the command line's DevTools address.
Result<std::unique_ptr<Browser>> ConnectToBrowser(const CommandLine& line,
                                                  const ProgramServices& services) {
    if (!services.connect) return Status(-1, "this kestrune has no connection to browsers");
    return services.connect(line.devtools_url);
}

// The save services of a run, telling the user through `ui`, with the time limit of its command
// line, else the one kept in the options file, and modern page parts stored unless --classic or
// the options file say otherwise; the data folder is the current directory by then (see
// SetUpDataFolder).
SaveServices SaveServicesOf(const ProgramServices& services, const CommandLine& line,
                            UserInterface& ui) {
    std::error_code error;
    const fs::path data_folder = fs::current_path(error);
    return SaveServices{
        .data_folder = data_folder,
        .ui = ui,
        .downloader = services.downloader,
        .url_parser = services.url_parser,
        .zip_library = services.zip_library,
        .today = services.today,
        .pause = services.pause,
        .time_limit = RunTimeLimit(line.time_limit, data_folder / kOptionsFile),
        .cancelled = services.interrupted,
        .modern_parts = RunModernParts(line.classic, data_folder / kOptionsFile),
        .serial_fetch = services.serial_fetch,
    };
}

// The document of the page `target_page` (whose URL is `url`), or nothing after telling the user
// why it could not be had.
std::unique_ptr<Document> OpenPageDocument(Browser& browser, const std::string& target_page,
                                           const std::string& url, UserInterface& ui) {
    Result<std::unique_ptr<Document>> document = browser.OpenDocument(target_page);
    if (!document.ok()) {
        ui.ShowMessage("Could not read the page " + url + ": " + ResultCodeText(document.status()));
        return nullptr;
    }
    return std::move(document).value();
}

// What a --batch or --open run shows of its save on standard error: the progress line when that
// is a terminal, the stages' times with --timings.
class RunProgress {
  public:
    RunProgress(const CommandLine& line, const ProgramServices& services) : err_(services.err) {
        if (line.timings) timings_.emplace();
        if (services.err_is_terminal) progress_line_.emplace(services.err);
        tee_.emplace(std::vector<SaveProgress*>{timings_ ? &*timings_ : nullptr,
                                                progress_line_ ? &*progress_line_ : nullptr});
    }

    // Where the save tells its progress; null when nothing is shown.
    SaveProgress* sink() { return tee_->empty() ? nullptr : &*tee_; }
    // What the save shows through `ui`, printed on a line of its own, not behind the progress
    // line.
    UserInterface& Around(UserInterface& ui) {
        if (!progress_line_) return ui;
        line_ui_.emplace(ui, *progress_line_);
        return *line_ui_;
    }
    void Stage(SaveStage stage) {
        if (SaveProgress* progress = sink()) progress->Stage(stage);
    }
    // The save is over: the progress line goes and the times are printed, once.
    void Finish() {
        if (progress_line_) progress_line_->Finish();
        if (timings_ && !timings_->Begun().empty() && !reported_) {
            timings_->Finish();
            err_ << timings_->Report() << std::flush;
            reported_ = true;
        }
    }

  private:
    std::ostream& err_;
    std::optional<SaveTimings> timings_;
    std::optional<TerminalProgressLine> progress_line_;
    std::optional<SaveProgressTee> tee_;
    std::optional<ProgressLineUserInterface> line_ui_;
    bool reported_ = false;
};

// What a run that archives a page came to, for its desktop notice.
struct SaveReport {
    std::string page_title;  // empty until the page is known
    SavedPage saved;         // where the page went; empty when it was not saved
    fs::path data_folder;    // the save's, where a running archive viewer is found
};

// "1 resource could not be stored", "2 resources could not be stored".
std::string NotStoredCount(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " resource" : " resources") +
           " could not be stored";
}

// What a saved page lacks, for standard error: a line with the count, then each resource's URL
// and why, one a line.
std::string NotStoredList(const std::vector<MissingResource>& missing) {
    std::string text = NotStoredCount(missing.size()) + ":\n";
    for (const MissingResource& resource : missing) {
        text += "  " + resource.url + " (" + resource.reason + ")\n";
    }
    return text;
}

// "Saved <title>", naming the archive and its folder; the notice offers to show the archive, or
// the page in the archive viewer when one runs. Asked only for a notice that is shown: finding
// the viewer takes a request to it.
DesktopNotice SavedNotice(const SaveReport& report, const ProgramServices& services) {
    const std::string& page_title = report.page_title;
    const SavedPage& saved = report.saved;
    const fs::path archive(saved.archive_path);
    return DesktopNotice{
        .summary = "Saved " + (page_title.empty() ? std::string("the page") : page_title),
        .body = archive.filename().string() + " in " + archive.parent_path().string() +
                (saved.missing.empty() ? std::string()
                                       : "\n" + NotStoredCount(saved.missing.size()) + "."),
        .archive_path = saved.archive_path,
        .page_address = services.viewer_address ? services.viewer_address(report.data_folder, saved)
                                                : std::string(),
    };
}

// What could not be saved, with the last message the run showed.
DesktopNotice FailedNotice(const std::string& page_title, const std::string& message) {
    return DesktopNotice{
        .summary = page_title.empty() ? std::string("Kestrune could not save the page")
                                      : "Could not save " + page_title,
        .body = message.empty() ? std::string("The page was not saved.") : message,
        .archive_path = {},
        .page_address = {},
    };
}

bool Interrupted(const ProgramServices& services) {
    return services.interrupted && services.interrupted();
}

// The notice at the end of a --batch or --open run: outside a terminal or when asked, never for a
// run the user stopped. What the run printed is out before the notice can keep it waiting.
void NotifyEndOfRun(const CommandLine& line, const ProgramServices& services, int status,
                    const SaveReport& report, const RememberingUserInterface& ui) {
    if (!services.notify || Interrupted(services)) return;
    if (services.in_terminal && !line.notify) return;
    services.out.flush();
    services.notify(status == 0 ? SavedNotice(report, services)
                                : FailedNotice(report.page_title, ui.last_message()));
}

int ArchivePage(Browser& browser, const std::string& wanted, const CommandLine& line,
                const ProgramServices& services, UserInterface& ui, SaveReport& report,
                RunProgress& progress);
int SavePageOf(Browser& browser, const std::string& wanted, const CommandLine& line,
               const ProgramServices& services, UserInterface& ui, SaveReport& report,
               RunProgress& progress);

int Batch(CommandLine line, const ProgramServices& services, UserInterface& ui, SaveReport& report,
          RunProgress& progress) {
    if (!SetUpDataFolder(line, ui)) return 1;
    progress.Stage(SaveStage::kConnect);
    Result<std::unique_ptr<Browser>> connected = ConnectToBrowser(line, services);
    if (!connected.ok()) {
        ui.ShowMessage(UnreachableMessage(connected.status()));
        return 1;
    }
    const std::unique_ptr<Browser> browser = std::move(connected).value();
    return ArchivePage(*browser, line.target, line, services, ui, report, progress);
}

int RunBatch(const CommandLine& line, const ProgramServices& services) {
    RememberingUserInterface ui(services.ui);
    SaveReport report;
    RunProgress progress(line, services);
    const int status = Batch(line, services, ui, report, progress);
    progress.Finish();
    NotifyEndOfRun(line, services, status, report, ui);
    return status;
}

int Open(CommandLine line, const ProgramServices& services, UserInterface& ui, SaveReport& report,
         RunProgress& progress) {
    if (!SetUpDataFolder(line, ui)) return 1;
    progress.Stage(SaveStage::kConnect);
    const std::string& url = line.open_urls.front();
    Result<LaunchedPage> launched = services.launch(url);
    if (!launched.ok()) {
        // An interrupted run says so once, as it ends.
        if (Interrupted(services)) return 1;
        ui.ShowMessage("Could not load " + url +
                       " in a browser of kestrune's own: " + ResultCodeText(launched.status()));
        return 1;
    }
    // The browser stops when `page` goes, after the save.
    const LaunchedPage page = std::move(launched).value();
    return ArchivePage(*page.browser, page.target_id, line, services, ui, report, progress);
}

int RunOpenList(const CommandLine& given, const ProgramServices& services);

int RunOpen(const CommandLine& line, const ProgramServices& services) {
    if (line.open_urls.size() != 1 || !line.open_list.empty()) return RunOpenList(line, services);
    if (!services.launch) {
        services.err << "kestrune: --open is not available yet: this kestrune cannot start a "
                        "browser of its own. Use --batch with a Chromium started with "
                        "--remote-debugging-port=9222.\n";
        return 1;
    }
    RememberingUserInterface ui(services.ui);
    SaveReport report;
    RunProgress progress(line, services);
    // The browser of its own has stopped before the notice is shown.
    const int status = Open(line, services, ui, report, progress);
    progress.Finish();
    NotifyEndOfRun(line, services, status, report, ui);
    return status;
}

// "1 page", "2 pages".
std::string PageCount(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " page" : " pages");
}

// One page of a list run: as it was listed, and what became of it.
struct ListedPage {
    std::string listed;   // the URL as the command line or the list gave it
    std::string address;  // the URL loaded; empty when `listed` is none
    std::string failure;  // why it was not saved; empty while it may be, and once it is
    SavedPage saved;      // where it went, once saved
};

// The pages a list run archives: those of --open, then those of the --open-list file, in order.
// A line of the file that is no URL is a page that fails with the reason; a file that cannot be
// read fails the run.
Result<std::vector<ListedPage>> PagesOfRun(const CommandLine& line, const UrlParser& url_parser) {
    std::vector<ListedPage> pages;
    for (const std::string& url : line.open_urls) {
        pages.push_back(ListedPage{.listed = url, .address = url, .failure = {}, .saved = {}});
    }
    if (line.open_list.empty()) return pages;
    const auto unreadable = [&line](const std::string& reason) {
        return Status(-1, "Could not read the list of URLs " + line.open_list + ": " + reason +
                              ". Nothing was archived.");
    };
    std::error_code error;
    if (fs::is_directory(line.open_list, error)) return unreadable("it is a folder");
    errno = 0;
    std::ifstream file(line.open_list, std::ios::binary);
    if (!file.is_open()) return unreadable(std::generic_category().message(errno));
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) return unreadable("it could not be read to its end");
    for (const std::string& listed : UrlListLines(text.str())) {
        Result<std::string> address = PageAddress(listed, url_parser);
        pages.push_back(ListedPage{
            .listed = listed,
            .address = address.ok() ? address.value() : std::string(),
            .failure = address.ok() ? std::string() : "not a URL: " + address.status().message(),
            .saved = {},
        });
    }
    return pages;
}

// The pages of a list, each loaded in a tab of one browser of the program's own, up to
// `line.jobs` loading at once. The saves themselves take turns, in the order of the list: they
// share the data folder's work folder (whose save lock covers the whole capture, so capturing in
// parallel would gain nothing), the downloader, the user interface and the index, none of them
// made for two threads; and in list order the archive and its contents file come out as one page
// at a time would make them. What runs at once is the browser loading the pages.
void ArchiveListedPages(std::vector<ListedPage>& pages, PageTabs& tabs, const CommandLine& line,
                        const ProgramServices& services) {
    std::mutex turn_mutex;
    std::condition_variable turn_changed;
    std::size_t turn = 0;  // the page whose save is next
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < pages.size(); i = next++) {
            ListedPage& page = pages[i];
            std::optional<LaunchedPage> tab;
            if (!page.failure.empty()) {
                // Reported as it was listed.
            } else if (Interrupted(services)) {
                page.failure = "not archived: the run was stopped";
            } else if (Result<LaunchedPage> opened = tabs.OpenTab(page.address); opened.ok()) {
                tab = std::move(opened).value();
            } else {
                page.failure = "could not be loaded: " + ResultCodeText(opened.status());
            }
            std::unique_lock lock(turn_mutex);
            turn_changed.wait(lock, [&] { return turn == i; });
            if (tab && Interrupted(services)) {
                page.failure = "not archived: the run was stopped";
            } else if (tab) {
                RememberingUserInterface ui(services.ui);
                SaveReport report;
                // The saves take turns, so each shows its own progress and times.
                RunProgress progress(line, services);
                if (SavePageOf(*tab->browser, tab->target_id, line, services, ui, report,
                               progress) == 0) {
                    page.saved = report.saved;
                    if (!page.saved.missing.empty()) {
                        services.err << page.address << ": " << NotStoredList(page.saved.missing);
                    }
                } else {
                    page.failure = ui.last_message().empty() ? std::string("it was not saved")
                                                             : ui.last_message();
                }
            }
            ++turn;
            lock.unlock();
            turn_changed.notify_all();
            // The tab closes here, while the next page saves.
        }
    };
    const std::size_t workers = std::min<std::size_t>({line.jobs, tabs.MostTabs(), pages.size()});
    std::vector<std::jthread> threads;
    for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(work);
    work();
}

// --open with several URLs, or --open-list: archives each page as --open does, prints a line for
// each (saved, with where; or failed, with why) and a count, and exits with 0 only when every page
// was saved.
int RunOpenList(const CommandLine& given, const ProgramServices& services) {
    if (!services.launch_tabs) {
        services.err << "kestrune: a list of pages cannot be archived: this kestrune cannot start "
                        "a browser of its own.\n";
        return 1;
    }
    // The list is read from the directory the program was started in, before anything else.
    Result<std::vector<ListedPage>> listed = PagesOfRun(given, services.url_parser);
    if (!listed.ok()) {
        services.err << "kestrune: " << listed.status().message() << '\n';
        return 1;
    }
    std::vector<ListedPage> pages = std::move(listed).value();
    if (pages.empty()) {
        services.err << "kestrune: the list of URLs " << given.open_list
                     << " names no page to archive.\n";
        return 1;
    }
    CommandLine line = given;
    if (!SetUpDataFolder(line, services.ui)) return 1;
    Result<std::unique_ptr<PageTabs>> started = services.launch_tabs();
    if (!started.ok()) {
        if (Interrupted(services)) return 1;
        services.ui.ShowMessage("Could not start a browser of kestrune's own: " +
                                ResultCodeText(started.status()));
        return 1;
    }
    {
        // Every tab has closed by the end; the browser stops before the summary.
        const std::unique_ptr<PageTabs> tabs = std::move(started).value();
        ArchiveListedPages(pages, *tabs, line, services);
    }

    std::size_t saved = 0;
    for (const ListedPage& page : pages) {
        if (page.saved.archive_path.empty()) {
            services.out << "failed: " << page.listed << ": "
                         << (page.failure.empty() ? "it was not saved" : page.failure) << '\n';
        } else {
            ++saved;
            services.out << "saved: " << page.address << " as " << page.saved.page_file << " in "
                         << page.saved.archive_path << '\n';
        }
    }
    const std::size_t failed = pages.size() - saved;
    services.out << saved << " saved, " << failed << " failed\n";
    services.out.flush();
    if (services.notify && !Interrupted(services) && (!services.in_terminal || line.notify)) {
        services.notify(DesktopNotice{
            .summary = failed == 0 ? "Saved " + PageCount(saved)
                                   : "Could not save " + std::to_string(failed) + " of " +
                                         PageCount(pages.size()),
            .body = std::to_string(saved) + " saved, " + std::to_string(failed) + " failed",
            .archive_path = {},
            .page_address = {},
        });
    }
    return failed == 0 ? 0 : 1;
}

// Checks and repairs the archive folder the command line names (taken from the directory the
// program was started in when relative), and prints what was found.
int RunRepair(const CommandLine& line, const ProgramServices& services) {
    std::error_code error;
    fs::path folder = fs::absolute(line.repair_folder, error);
    if (error) folder = line.repair_folder;
    const FolderRepair repair = RepairArchiveFolder(services.zip_library, folder);
    for (const std::string& report_line : repair.report) services.out << report_line << '\n';
    return repair.unsound == 0 ? 0 : 1;
}

// The main dialog for the page in front of the user's browser, or the page `line.target` names.
// A browser that cannot be reached, or has no such page, still gets the dialog, with an empty
// title and URL; Save then says why there is nothing to archive. A browser that answers but
// cannot list its pages gets the reason instead of the dialog.
int RunDialog(CommandLine line, const ProgramServices& services) {
    if (!services.run_main_dialog) {
        services.err << "kestrune: this kestrune was built without its dialogs. Use --batch to "
                        "archive the page in front (see kestrune --help).\n";
        return 1;
    }
    UserInterface& ui = services.ui;
    if (!SetUpDataFolder(line, ui)) return 1;
    const std::string documents_folder = DocumentsFolder();

    MainDialogMembers start;
    std::unique_ptr<Browser> browser;
    std::string unreachable;
    Result<std::unique_ptr<Browser>> connected = ConnectToBrowser(line, services);
    if (connected.ok()) {
        browser = std::move(connected).value();
    } else {
        unreachable = UnreachableMessage(connected.status());
    }
    const StartUpResult start_up = StartUp(browser.get(), line.target, documents_folder, start);
    // A browser that answers but cannot list its pages leaves nothing to choose from.
    if (start_up.pages_unlisted) {
        ui.ShowMessage(
            "The browser at " + line.devtools_url +
            " answered but could not list its pages: " + ResultCodeText(start_up.failure));
        return 1;
    }
    const std::string target_page = start_up.target_page;

    const SaveServices save_services = SaveServicesOf(services, line, ui);
    SaveReport report;
    const SaveCommand save = [&](const SaveChoices& choices) {
        if (browser == nullptr) {
            ui.ShowMessage(unreachable);
            return 0;
        }
        CancellableProgress* window = services.progress_window;
        const ScopedSaveWatch watch(window);
        if (window != nullptr) window->Stage(SaveStage::kRead);
        std::unique_ptr<Document> document;
        if (!target_page.empty()) {
            document = OpenPageDocument(*browser, target_page, choices.PageUrl, ui);
            if (document == nullptr) return 0;
        }
        // Without a page the Save command says that there is no document.
        // The kept time limit is read at each Save, so that one the user has just set in the
        // dialog's menu applies to it.
        SaveServices at_save = save_services;
        at_save.time_limit =
            RunTimeLimit(line.time_limit, save_services.data_folder / kOptionsFile);
        // So is the choice of modern page parts, made in the settings dialog.
        at_save.modern_parts =
            RunModernParts(line.classic, save_services.data_folder / kOptionsFile);
        // The window's Cancel stops the save as an interrupted run does.
        at_save.progress = window;
        at_save.cancelled = [&services, window] {
            return Interrupted(services) || (window != nullptr && window->CancelRequested());
        };
        SavedPage saved;
        const SaveOutcome result = SaveToArchive(choices, std::move(document), at_save, &saved);
        if (result == SaveOutcome::kSaved && !saved.archive_path.empty()) {
            if (window != nullptr) window->Stage(SaveStage::kIndex);
            IndexSavedPage(saved, choices, save_services.data_folder, ui);
            report = SaveReport{.page_title = choices.PageName,
                                .saved = saved,
                                .data_folder = save_services.data_folder};
        }
        return result == SaveOutcome::kSaved ? 1 : 0;
    };
    if (!services.run_main_dialog(start, documents_folder, save)) return 1;
    // The dialog has told of every failure in its own message boxes; once it has gone, a notice
    // says where the page went.
    if (services.notify && !report.saved.archive_path.empty() && !Interrupted(services)) {
        services.notify(SavedNotice(report, services));
    }
    return 0;
}

// ArchivePageOf, telling the user through `ui`; `report` says which page it was and where it went.
int ArchivePage(Browser& browser, const std::string& wanted, const CommandLine& line,
                const ProgramServices& services, UserInterface& ui, SaveReport& report,
                RunProgress& progress) {
    if (SavePageOf(browser, wanted, line, services, ui, report, progress) != 0) return 1;
    const SavedPage& saved = report.saved;
    services.out << saved.archive_path << '\n' << saved.page_file << '\n';
    // Standard output stays the two lines that scripts read; what is missing goes beside it,
    // after them where both reach one terminal.
    if (!saved.missing.empty()) {
        services.out.flush();
        services.err << NotStoredList(saved.missing);
    }
    return 0;
}

// ArchivePage without printing where the page went: `report` says it.
int SavePageOf(Browser& browser, const std::string& wanted, const CommandLine& line,
               const ProgramServices& services, UserInterface& ui, SaveReport& report,
               RunProgress& progress) {
    const std::string documents_folder = DocumentsFolder();
    HeadlessMainDialog dialog;
    MainDialogMembers& members = dialog.Members();

    const StartUpResult start = StartUp(&browser, wanted, documents_folder, members);
    report.page_title = members.PageName;
    if (start.target_page.empty()) {
        ui.ShowMessage(NoPageMessage(wanted, start));
        return 1;
    }
    if (start.matches > 1 && !wanted.empty()) {
        ui.ShowMessage(std::to_string(start.matches) + " open pages match \"" + wanted +
                       "\"; archiving the last of them, " + members.PageUrl);
    }

    // The choices the dialog would open with.
    SetStartValues(dialog, documents_folder);
    ReadSettingsFile(dialog);

    if (line.folder) {
        if (!fs::is_directory(*line.folder)) {
            ui.ShowMessage("The archive folder " + *line.folder + " does not exist.");
            return 1;
        }
        members.Folder = line.folder->ends_with('/') ? *line.folder : *line.folder + "/";
        FillSubfolderList(members.Folder, dialog.SubfolderList());
        dialog.UpdateControls();
    }
    if (line.subfolder && !dialog.List().SelectName(*line.subfolder)) {
        ui.ShowMessage("The archive folder " + members.Folder + " has no subfolder " +
                       *line.subfolder + "; its subfolders are" + ListedAs(dialog.List()));
        return 1;
    }
    if (line.period) members.ZipType = *line.period;
    dialog.UpdateMembers();

    if (members.Folder.empty()) {
        ui.ShowMessage(
            "There is no archive folder: no documents folder was found. Give one "
            "with --folder.");
        return 1;
    }
    if (!fs::is_directory(members.Folder)) {
        ui.ShowMessage("The archive folder " + members.Folder +
                       " does not exist. Give another with --folder.");
        return 1;
    }
    if (members.Subfolder.empty() && dialog.List().Count() > 0) {
        ui.ShowMessage("No subfolder of " + members.Folder +
                       " is chosen. Give one with --subfolder; there are" +
                       ListedAs(dialog.List()));
        return 1;
    }

    progress.Stage(SaveStage::kRead);
    std::unique_ptr<Document> document =
        OpenPageDocument(browser, start.target_page, members.PageUrl, ui);
    if (document == nullptr) return 1;
    SavedPage saved;
    UserInterface& shown = progress.Around(ui);
    SaveServices save_services = SaveServicesOf(services, line, shown);
    save_services.progress = progress.sink();
    const SaveOutcome result = SaveToArchive(members, std::move(document), save_services, &saved);
    if (result == SaveOutcome::kSaved) {
        progress.Stage(SaveStage::kIndex);
        IndexSavedPage(saved, members, save_services.data_folder, shown);
    }
    // The progress line goes before what follows on standard error.
    progress.Finish();
    if (result != SaveOutcome::kSaved) return 1;
    report.saved = saved;
    report.data_folder = save_services.data_folder;
    return 0;
}

}  // namespace

int ArchivePageOf(Browser& browser, const std::string& wanted, const CommandLine& line,
                  const ProgramServices& services) {
    SaveReport report;
    RunProgress progress(line, services);
    const int status = ArchivePage(browser, wanted, line, services, services.ui, report, progress);
    progress.Finish();
    return status;
}

namespace {

// Tells `services` which browser the run archives from: --browser, else $KESTRUNE_BROWSER.
// Returns 1 after saying why when the environment names no known browser or this build cannot
// speak to the one named, else 0.
int ChooseBrowser(const CommandLine& line, const ProgramServices& services) {
    const bool uses_browser = line.mode == CommandLine::Mode::kDialog ||
                              line.mode == CommandLine::Mode::kBatch ||
                              line.mode == CommandLine::Mode::kOpen;
    if (!uses_browser) return 0;
    std::string browser = line.browser;
    if (browser.empty() && !services.browser_from_environment.empty()) {
        const std::optional<std::string> named = BrowserNamed(services.browser_from_environment);
        if (!named) {
            services.err << "kestrune: unknown browser \"" << services.browser_from_environment
                         << "\" in $KESTRUNE_BROWSER: give chromium or firefox\n";
            return 1;
        }
        browser = *named;
    }
    if (browser.empty()) return 0;
    if (!services.use_browser) {
        if (browser == "chromium") return 0;
        services.err << "kestrune: this kestrune speaks to Chromium alone, not to " << browser
                     << ".\n";
        return 1;
    }
    services.use_browser(browser);
    return 0;
}

}  // namespace

int RunProgram(const std::vector<std::string>& arguments, const ProgramServices& services) {
    const Result<CommandLine> parsed =
        ParseCommandLine(arguments, services.devtools_from_environment, services.url_parser);
    if (!parsed.ok()) {
        services.err << "kestrune: " << parsed.status().message()
                     << "\nTry 'kestrune --help' for more information.\n";
        return 1;
    }
    const CommandLine& line = parsed.value();
    if (const int chosen = ChooseBrowser(line, services); chosen != 0) return chosen;
    switch (line.mode) {
        case CommandLine::Mode::kHelp:
            services.out << UsageText();
            return 0;
        case CommandLine::Mode::kVersion:
            services.out << "kestrune " << KESTRUNE_VERSION << '\n';
            return 0;
        case CommandLine::Mode::kDialog:
            return RunDialog(line, services);
        case CommandLine::Mode::kBatch:
            return RunBatch(line, services);
        case CommandLine::Mode::kOpen:
            return RunOpen(line, services);
        case CommandLine::Mode::kRepair:
            return RunRepair(line, services);
        case CommandLine::Mode::kIndexRebuild:
            return RunIndexRebuild(line, services);
    }
    return 1;
}
