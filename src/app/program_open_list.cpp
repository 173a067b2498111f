#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/commands.h"
#include "app/page_run.h"
#include "platform/browser.h"
#include "platform/user_interface.h"

namespace fs = std::filesystem;

namespace {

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
        return Status(kGeneralFailure, "Could not read the list of URLs " + line.open_list + ": " +
                                           reason + ". Nothing was archived.");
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

}  // namespace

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
