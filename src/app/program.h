#pragma once

// The `kestrune` program without its main(): reads the command line, then archives a page of the
// user's browser (--batch) or of a browser of its own (--open). The browsers come from factories
// the caller gives, so that the program runs the same over the real DevTools browser and over
// fakes. One run archives one page, or the pages of a list (--open URL..., --open-list).

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/main_dialog_data.h"
#include "archive/save_command.h"
#include "base/status.h"
#include "platform/desktop_notice.h"
#include "platform/launch/browser_launcher.h"

class Browser;
class CancellableProgress;
class ResourceDownloader;
class UrlParser;
class UserInterface;
class ZipLibraryLoader;
struct CommandLine;
struct MainDialogMembers;

// Connects to the user's browser through its DevTools endpoint at `devtools_url`. A failure says
// where the browser was looked for, why it could not be reached there and how to start it so
// that it can be; the program shows it as it is.
using BrowserFactory =
    std::function<Result<std::unique_ptr<Browser>>(const std::string& devtools_url)>;

// Starts a browser of the program's own, loads `url` and waits until it has loaded. A failure
// says why.
using PageLauncher = std::function<Result<LaunchedPage>(const std::string& url)>;

// Starts a browser of the program's own for a list of pages. A failure says why.
using TabsLauncher = std::function<Result<std::unique_ptr<PageTabs>>()>;

// Runs the main dialog modally. It opens with `start` (the page's title and URL as start-up found
// them), takes its folders from `documents_folder` and the settings file, and archives through
// `save`. Returns true when a page was archived.
using MainDialogRunner = std::function<bool(
    const MainDialogMembers& start, const std::string& documents_folder, const SaveCommand& save)>;

// What a run uses of the outside world. Borrowed for the length of the run.
struct ProgramServices {
    std::ostream& out;  // standard output: help, version, and where a saved page went
    std::ostream& err;  // standard error: what is wrong with the command line
    UserInterface& ui;  // every other message
    ResourceDownloader& downloader;
    const UrlParser& url_parser;
    ZipLibraryLoader& zip_library;
    // Today's local date.
    std::function<std::tm()> today;
    // Waits while a page goes on loading.
    std::function<void(std::chrono::milliseconds)> pause;
    // The user's browser, for the dialog and --batch.
    BrowserFactory connect;
    // A browser of the program's own, for --open; empty when this build has none.
    PageLauncher launch;
    // The main dialog, for runs without --batch or --open; empty when this build has none. Such
    // runs tell the user everything through `ui`, which must then show it on screen.
    MainDialogRunner run_main_dialog;
    // The value of $KESTRUNE_DEVTOOLS, or empty.
    std::string devtools_from_environment;
    // True once the run is being stopped (Ctrl-C, SIGTERM): the run then ends as soon as it can,
    // saving nothing, as a cancelled save does. Empty: never.
    std::function<bool()> interrupted = {};
    // Shows a notice on the desktop when a run started from there ends: the dialog once it has
    // saved a page, and --batch and --open outside a terminal or with --notify, saved or not.
    // Empty when this build has none.
    DesktopNotifier notify = {};
    // The address at which the archive viewer of the data folder shows a saved page, when a
    // viewer runs; empty otherwise. Empty function: this build has no viewer.
    std::function<std::string(const std::filesystem::path& data_folder, const SavedPage& saved)>
        viewer_address = {};
    // True when the run has a terminal (its standard input or standard error is one).
    bool in_terminal = false;
    // The value of $KESTRUNE_BROWSER, or empty.
    std::string browser_from_environment = {};
    // Told the browser the run archives from ("chromium" or "firefox": --browser, else
    // $KESTRUNE_BROWSER) before `connect` or `launch` is called; not called when neither names
    // one. Empty when this build speaks to Chromium alone.
    std::function<void(const std::string& browser)> use_browser = {};
    // True when $KESTRUNE_SERIAL_FETCH is "1": a save fetches its resources one at a time.
    bool serial_fetch = false;
    // True when standard error is a terminal: --batch and --open then keep a progress line there.
    bool err_is_terminal = false;
    // Shows the progress of each save of the dialog, which the user may cancel there; null when
    // this build has none. Its cancel stops the save as `interrupted` does, the run going on.
    CancellableProgress* progress_window = nullptr;
    // A browser of the program's own for a list of pages (--open with several URLs,
    // --open-list); empty when this build has none.
    TabsLauncher launch_tabs = {};
};

// Runs the program for `arguments` (without the program name) and returns its exit status: 0
// when the help or version was printed or a page was saved, 1 otherwise (a cancelled dialog
// included). A run that gets as far
// as a page leaves the data folder as the current directory.
int RunProgram(const std::vector<std::string>& arguments, const ProgramServices& services);

// RunProgram for a command line already read (see ParseCommandLine).
int RunCommandLine(const Result<CommandLine>& parsed, const ProgramServices& services);

// Archives a page of `browser` as --batch does: the page in front, or the one `wanted` names (a
// target id or a part of a URL, see StartUp), with the choices the main dialog would open with
// (the stored defaults, else a fresh start's) replaced by the folder, subfolder and period of
// `line`. The data folder must be the current directory. Returns 0 when the page was saved, after
// printing the archive's path and the page file's name to `services.out`; 1 otherwise, when the
// user has been told why.
int ArchivePageOf(Browser& browser, const std::string& wanted, const CommandLine& line,
                  const ProgramServices& services);
