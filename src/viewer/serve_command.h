#pragma once

// `kestrune serve`: the viewer as a program. One viewer per data folder is enough: a running one
// leaves its address in a state file of the data folder (readable by the user only), where a
// second `kestrune serve` and the main dialog's "Browse archives..." find it and reuse it.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"

struct ServeOptions {
    std::optional<std::uint16_t> port;  // nothing: a free port the system picks
    bool open = false;                  // open the viewer in the desktop's browser
    bool help = false;

    bool operator==(const ServeOptions&) const = default;
};

// Reads the arguments after "serve": --port N (0 to 65535; 0 picks a free port), --open, --help.
Result<ServeOptions> ParseServeArguments(const std::vector<std::string>& arguments);

// The state file's name in the data folder.
inline constexpr const char* kViewerStateFile = "viewer.state";

// What the state file of a running viewer holds.
struct ViewerState {
    std::uint16_t port = 0;
    std::string secret;
    pid_t pid = 0;
    std::uint64_t start = 0;  // the process's start time, so that a reused pid is not taken

    bool operator==(const ViewerState&) const = default;
};

std::string ViewerStateText(const ViewerState& state);
// Nothing when `text` is not a complete state.
std::optional<ViewerState> ParseViewerState(const std::string& text);

// "http://127.0.0.1:PORT/SECRET/".
std::string ViewerUrl(std::uint16_t port, const std::string& secret);

// The address of the viewer that the state file in `data_folder` names, when that viewer still
// runs and answers.
std::optional<std::string> RunningViewerUrl(const std::filesystem::path& data_folder);

// The address at which the viewer that the state file in `data_folder` names shows the page
// file `page_file` of the archive at `archive_path`, when that viewer runs and the data folder's
// index holds the page.
std::optional<std::string> RunningViewerPageUrl(const std::filesystem::path& data_folder,
                                                const std::string& archive_path,
                                                const std::string& page_file);

// Opens `url` in the desktop's browser with xdg-open, without waiting for it. False when
// xdg-open cannot be started.
bool OpenInDesktopBrowser(const std::string& url);

// Runs `kestrune serve` over the index in `data_folder` until `stop` says so: prints the viewer's
// address on `out` (its own line), and its failures on `err`. With a viewer already running for
// the data folder (and no other --port asked for), prints that one's address and ends. Returns
// the exit status.
int RunServe(const ServeOptions& options, const std::filesystem::path& data_folder,
             std::ostream& out, std::ostream& err, const std::function<bool()>& stop);

// The help of `kestrune serve`, which `kestrune --help` includes.
std::string ServeUsageText();
