/*
 * Parses the serve command's arguments, writes and reads the state file through which a running
 * viewer is found, and runs the viewer. RunServe first looks for a live viewer through
 * RunningViewer and reuses it. Otherwise it opens the index, makes a secret, listens, records
 * port, secret, pid and start time in the state file, serves until stop, and removes the file if
 * it is still its own. RunningViewerUrl and RunningViewerPageUrl apply the same liveness check for
 * other callers. OpenInDesktopBrowser hands an address to xdg-open.
 */
#include "viewer/serve_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>
#include <system_error>
#include <thread>

#include "base/file_io.h"
#include "index/page_index.h"
#include "platform/system/child_process.h"
#include "viewer/http_server.h"
#include "viewer/viewer.h"
#include "viewer/viewer_secret.h"
#include "viewer/viewer_text.h"
#include "viewer/zip_entry_reader.h"

// posix_spawnp takes the environment explicitly; passing environ gives xdg-open this process's
// own.
extern char** environ;

namespace fs = std::filesystem;

namespace {

Status Bad(const std::string& message) { return Status(kGeneralFailure, message); }

// Only text that from_chars consumes whole is accepted. "", "12x" and out-of-range values such as
// "70000" for std::uint16_t give nothing.
template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// Both "--port 8080" and "--port=8080" are taken, and a later --port replaces an earlier one. A
// value after "=" on --help is ignored. Example: {"--port=0", "--open"} gives port 0, meaning a
// free port, and open.
Result<ServeOptions> ParseServeArguments(const std::vector<std::string>& arguments) {
    ServeOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
        if (const std::size_t equals = name.find('='); equals != name.npos) {
            value = name.substr(equals + 1);
            name.erase(equals);
        }
        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--open") {
            if (value) return Bad("serve: --open takes no value");
            options.open = true;
        } else if (name == "--port") {
            if (!value) {
                if (i + 1 == arguments.size()) return Bad("serve: --port needs a value");
                value = arguments[++i];
            }
            const std::optional<unsigned> port = ParseNumber<unsigned>(*value);
            // Values above 65535 still fit in unsigned, so they are refused here, before the cast
            // to 16 bits.
            if (!port || *port > 65535 || value->front() == '+') {
                return Bad("serve: --port takes a port number from 0 to 65535, not \"" + *value +
                           "\"");
            }
            options.port = static_cast<std::uint16_t>(*port);
        } else if (name.starts_with("-")) {
            return Bad("serve: unknown option " + name);
        } else {
            return Bad("serve: unexpected argument \"" + arguments[i] + "\"");
        }
    }
    return options;
}

// Writes four name=value lines (port, secret, pid and start), each ending in a newline.
// ParseViewerState reads them back to an equal ViewerState.
std::string ViewerStateText(const ViewerState& state) {
    return "port=" + std::to_string(state.port) + "\nsecret=" + state.secret +
           "\npid=" + std::to_string(state.pid) + "\nstart=" + std::to_string(state.start) + "\n";
}

// A line without '=' or any bad value refuses the whole text. Lines with other names are skipped
// and not counted, and only a count of four gives a state.
std::optional<ViewerState> ParseViewerState(const std::string& text) {
    ViewerState state;
    int seen = 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t equals = line.find('=');
        if (equals == line.npos) return std::nullopt;
        const std::string name = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (name == "port") {
            const auto port = ParseNumber<std::uint16_t>(value);
            // Port 0 is refused, since a running viewer records the port it actually bound.
            if (!port || *port == 0) return std::nullopt;
            state.port = *port;
        } else if (name == "secret") {
            // The secret must be exactly 32 characters, each a digit or a lowercase a to f.
            if (value.size() != 32 || value.find_first_not_of("0123456789abcdef") != value.npos) {
                return std::nullopt;
            }
            state.secret = value;
        } else if (name == "pid") {
            const auto pid = ParseNumber<pid_t>(value);
            if (!pid || *pid <= 0) return std::nullopt;
            state.pid = *pid;
        } else if (name == "start") {
            const auto start = ParseNumber<std::uint64_t>(value);
            if (!start) return std::nullopt;
            state.start = *start;
        } else {
            continue;
        }
        ++seen;
    }
    if (seen != 4) return std::nullopt;
    return state;
}

std::string ViewerUrl(std::uint16_t port, const std::string& secret) {
    return "http://127.0.0.1:" + std::to_string(port) + "/" + secret + "/";
}

namespace {

// A missing file and one that does not parse both give nothing.
std::optional<ViewerState> ReadState(const fs::path& data_folder) {
    std::ifstream file(data_folder / kViewerStateFile, std::ios::binary);
    if (!file) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    return ParseViewerState(text);
}

// A state counts only when all three checks hold. The file must parse. The process with that pid
// must still run with the recorded start time, so a pid reused by another program is not taken.
// The viewer must answer its secret address with 200 within 3 seconds.
std::optional<ViewerState> RunningViewer(const fs::path& data_folder) {
    const std::optional<ViewerState> state = ReadState(data_folder);
    if (!state || !ProcessRuns(state->pid, state->start) ||
        !ViewerAnswers(state->port, state->secret, std::chrono::seconds(3))) {
        return std::nullopt;
    }
    return state;
}

}  // namespace

std::optional<std::string> RunningViewerUrl(const fs::path& data_folder) {
    const std::optional<ViewerState> state = RunningViewer(data_folder);
    if (!state) return std::nullopt;
    return ViewerUrl(state->port, state->secret);
}

std::optional<std::string> RunningViewerPageUrl(const fs::path& data_folder,
                                                const std::string& archive_path,
                                                const std::string& page_file) {
    const std::optional<std::string> home = RunningViewerUrl(data_folder);
    if (!home) return std::nullopt;
    // The archive path is normalised lexically before the lookup, so "/a/./b.zip" and "/a/b.zip"
    // look up the same name.
    Result<std::unique_ptr<PageIndex>> index = PageIndex::Open(data_folder / PageIndex::kFileName);
    if (!index.ok()) return std::nullopt;
    const Result<std::optional<IndexedPage>> page =
        index.value()->FindEntry(fs::path(archive_path).lexically_normal().string(), page_file);
    if (!page.ok() || !page.value()) return std::nullopt;
    return *home + PagePathBelowHome(page.value()->id, page.value()->entry_name);
}

bool OpenInDesktopBrowser(const std::string& url) {
    // stdin and stdout go to /dev/null, so xdg-open neither reads this process's input nor writes
    // to its standard output; stderr stays.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = "xdg-open";
    // These are copies because argv needs mutable char pointers and url is const.
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp looks for xdg-open on PATH. A nonzero result means it could not be started,
    // which leaves no child to reap.
    const int failure = ::posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) return false;
    // xdg-open may stay while the browser it started runs: it is reaped whenever it ends.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

int RunServe(const ServeOptions& options, const fs::path& data_folder, std::ostream& out,
             std::ostream& err, const std::function<bool()>& stop) {
    if (options.help) {
        out << ServeUsageText();
        return 0;
    }
    const auto announce = [&](const std::string& url) {
        out << url << std::endl;
        if (options.open && !OpenInDesktopBrowser(url)) {
            err << "kestrune: cannot start xdg-open to open " << url << "\n";
        }
    };
    // A live viewer is reused unless a different nonzero port was asked for. Example: a viewer on
    // 8080 is reused for no --port, --port 0 and --port 8080, but --port 9000 starts another.
    if (const std::optional<ViewerState> running = RunningViewer(data_folder);
        running && (!options.port || *options.port == 0 || *options.port == running->port)) {
        err << "kestrune: the viewer already runs (process " << running->pid << ") at:\n";
        announce(ViewerUrl(running->port, running->secret));
        return 0;
    }

    Result<std::unique_ptr<PageIndex>> index = PageIndex::Open(data_folder / PageIndex::kFileName);
    if (!index.ok()) {
        err << "kestrune: cannot open the index: " << index.status().message() << "\n";
        return 1;
    }
    const std::optional<std::string> secret = MakeViewerSecret();
    if (!secret) {
        err << "kestrune: the system gives no random numbers for the viewer's secret\n";
        return 1;
    }
    ZipArchiveCache archives;
    Viewer viewer(*index.value(), archives, *secret);
    // server is declared after archives and viewer, so its destructor, which waits for every
    // connection thread, runs before they are destroyed.
    Result<std::unique_ptr<ViewerServer>> server =
        ViewerServer::Listen(viewer, options.port.value_or(0));
    if (!server.ok()) {
        err << "kestrune: " << server.status().message() << "\n";
        return 1;
    }
    // The state is built only after Listen, so it holds the port actually bound when the system
    // chose one. A start time that cannot be read is recorded as 0.
    const ViewerState state{.port = server.value()->port(),
                            .secret = *secret,
                            .pid = ::getpid(),
                            .start = ProcessStartTime(::getpid()).value_or(0)};
    const fs::path state_file = data_folder / kViewerStateFile;
    // Mode 0600 keeps the secret readable by the user only. A failed write is reported, but the
    // viewer still serves.
    if (!WriteFileAtomically(state_file, ViewerStateText(state), 0600)) {
        err << "kestrune: cannot write " << state_file.string()
            << "; the main dialog will not find this viewer\n";
    }
    err << "kestrune: the archive viewer serves at the address below until stopped (Ctrl-C)\n";
    announce(ViewerUrl(state.port, state.secret));
    server.value()->Run(stop);
    // The state goes with the viewer, unless a newer viewer wrote its own meanwhile.
    if (ReadState(data_folder) == state) {
        std::error_code ignored;
        fs::remove(state_file, ignored);
    }
    return 0;
}

std::string ServeUsageText() {
    return R"(Usage: kestrune serve [--port N] [--open]
Serve the archived pages to the browser on this machine: search them, browse them
by folder, subfolder and period, and read them straight from their archives.

  --port N   listen on 127.0.0.1 port N (default: a free port)
  --open     open the viewer in the desktop's browser (xdg-open)

The viewer's address, printed at start, carries a secret: other users of the
machine cannot read your archives through it. When a viewer already runs for
this data folder, kestrune serve prints its address (and opens it with --open)
instead of starting another. The viewer serves until stopped with Ctrl-C.
)";
}
