#pragma once

// The `kestrune` program's command line: what a run is asked to do, read from its arguments.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_naming.h"
#include "archive/save_command.h"
#include "base/status.h"
#include "platform/url_parser.h"

// The longest time limit --time-limit accepts: a day.
inline constexpr std::chrono::seconds kMostSaveTimeLimit{86400};

// How many pages a list run takes at once unless --jobs says, and the most --jobs accepts.
inline constexpr unsigned kDefaultJobs = 4;
inline constexpr unsigned kMostJobs = 32;

// Where the browser's DevTools endpoint is looked for unless told otherwise.
inline constexpr const char* kDefaultDevToolsUrl = "http://127.0.0.1:9222";

struct CommandLine {
    enum class Mode {
        kDialog,   // the main dialog for the page in front
        kBatch,    // archive a page of the user's browser without a dialog
        kOpen,     // archive `open_urls` and `open_list`'s in a browser of the program's own
        kRepair,   // check `repair_folder` and roll back its interrupted saves
        kHelp,     // print the usage
        kVersion,  // print the version

        // Rebuild the search index from `index_folders` (the default folders when empty).
        kIndexRebuild,
        // Run the archive viewer with `serve_arguments` ("kestrune serve ...").
        kServe,
    };
    Mode mode = Mode::kDialog;
    std::string devtools_url = kDefaultDevToolsUrl;
    // The page to archive instead of the page in front: a target id or a part of a URL.
    std::string target;
    // The pages --open names, in the order given (--open URL... and each --open).
    std::vector<std::string> open_urls;
    // The file --open-list names, one URL a line; empty when not given.
    std::string open_list;
    // How many pages of a list are loaded and archived at once (--jobs).
    unsigned jobs = kDefaultJobs;
    std::string repair_folder;
    std::vector<std::string> index_folders;
    // The arguments after "serve", which the viewer reads.
    std::vector<std::string> serve_arguments;
    // Choices that replace the stored defaults of a batch run.
    std::optional<std::string> folder;
    std::optional<std::string> subfolder;
    std::optional<ArchivePeriod> period;
    // How long a save may spend storing the page's resources, when given; else the kept time
    // limit applies (see RunTimeLimit).
    std::optional<std::chrono::seconds> time_limit;
    // Show a desktop notice when a --batch or --open run ends, even in a terminal.
    bool notify = false;
    // Save the page as the classic rules alone write it, whatever the options file keeps.
    bool classic = false;
    // The browser --browser names: "chromium" or "firefox"; empty when not given.
    std::string browser;
    // Print on standard error how long each stage of the save took (--timings).
    bool timings = false;

    bool operator==(const CommandLine&) const = default;
};

// Reads `arguments` (without the program name). Options take their value as the next argument
// or after "=" ("--folder=DIR"); a later option replaces an earlier one. `devtools_default`, when
// not empty, replaces kDefaultDevToolsUrl (the program passes $KESTRUNE_DEVTOOLS). --help and
// --version win over everything else.
//
// The DevTools address may be given as "HOST:PORT", which is taken as "http://HOST:PORT". The URL
// of --open may be a host name alone, with a port and a path if any ("www.example.org/news"),
// which is taken as https; a name without a dot other than localhost is not taken for a host.
//
// Fails, with a message for the user, on an unknown option or argument, a missing or empty value,
// --notify with --repair, an unknown period, a time limit that is not a whole number of seconds
// from 1 to kMostSaveTimeLimit, --folder, --subfolder or --period without --batch or --open,
// --target or --devtools with --open (which uses a browser of its own), a DevTools address (given
// or from the environment) that is not an http address with a host, an --open value that is not an
// http, https or file URL or a host name, and --repair with any option that archives a page.
//
// --open takes one URL or more: the arguments after it that are not options are further URLs, and
// each --open adds one. --open-list FILE adds the URLs of FILE (read when the run starts, see
// ReadUrlList). --jobs takes a whole number from 1 to kMostJobs, and only with --open or
// --open-list.
//
// --browser takes "chromium" or "firefox" (any case) and fails on any other name, and with
// --repair.
//
// --timings is for --batch and --open, and fails without them.
//
// "serve" as the first argument runs the archive viewer with the arguments after it, which it
// reads itself (its own --help included).
//
// "index --rebuild [FOLDER...]" as the first arguments asks for a rebuild of the search index;
// "index" without --rebuild, or with an option other than --rebuild, fails.
Result<CommandLine> ParseCommandLine(const std::vector<std::string>& arguments,
                                     const std::string& devtools_default,
                                     const UrlParser& url_parser);

// A time limit as --time-limit and the options file give it: a whole number of seconds from 1 to
// kMostSaveTimeLimit, in decimal digits only; nothing for any other text.
std::optional<std::chrono::seconds> ParseTimeLimit(std::string_view text);

// The browser named by `name` ("chromium" or "firefox", in any case), as CommandLine::browser
// holds it; nothing for any other name.
std::optional<std::string> BrowserNamed(std::string_view name);

// The URL --open loads for `value`: an http, https or file URL as given, or a host name with a dot
// (or localhost, or an IP address), with a port and path if any, taken as https. A failure, with a
// message for the user, for anything else. Whether an address names a host (and a valid port) is
// `url_parser`'s to say, as it is for every URL the program reads.
Result<std::string> PageAddress(const std::string& value, const UrlParser& url_parser);

// The lines of a URL list as --open-list reads it: each line with the spaces and tabs around it
// trimmed (and a CR before its LF); blank lines and lines starting with "#" left out.
std::vector<std::string> UrlListLines(std::string_view text);

// The options' part of --help: each option with its value and help, from the table the command
// line is read with.
std::string OptionsHelp();
