#include "app/command_line.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "base/host_port.h"

namespace {

Status Bad(const std::string& message) { return Status(kGeneralFailure, message); }

// Why --folder, --subfolder and --period cannot be given to the dialog.
constexpr std::string_view kChoicesRefusal =
    "--folder, --subfolder and --period are for --batch and --open; the dialog lets you choose "
    "them";

std::optional<ArchivePeriod> PeriodNamed(std::string_view name) {
    if (name == "daily") return ArchivePeriod::kDaily;
    if (name == "monthly") return ArchivePeriod::kMonthly;
    if (name == "annual") return ArchivePeriod::kAnnual;
    if (name == "permanent") return ArchivePeriod::kPermanent;
    return std::nullopt;
}

// The scheme of `value` in lower case when it starts with "SCHEME://", else empty.
std::string SchemeOf(std::string_view value) {
    const std::size_t end = value.find("://");
    if (end == std::string_view::npos || end == 0) return std::string();
    std::string scheme(value.substr(0, end));
    for (char& c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return std::string();
        }
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return std::isalpha(static_cast<unsigned char>(scheme[0])) ? scheme : std::string();
}

// The host that `parser` reads in `url` ("SCHEME://..."), from its scheme and authority alone (a
// long path or query is no reason to refuse it); nothing when they name no host or cannot be read.
std::optional<std::string> HostIn(const std::string& url, const UrlParser& parser) {
    const std::size_t authority = url.find("://") + 3;
    const std::size_t end = url.find_first_of("/?#", authority);
    UrlParts parts;
    if (parser.SplitUrl(url.substr(0, end) + "/", parts) != 0 || parts.host.empty()) {
        return std::nullopt;
    }
    return parts.host;
}

bool HasSpaceOrControl(std::string_view value) {
    return std::any_of(value.begin(), value.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == '\x7f'; });
}

// The browser's DevTools address that `value` names: "http://HOST[:PORT]" as given, or
// "HOST:PORT" taken as http. Nothing when it is neither.
std::optional<std::string> DevToolsAddress(const std::string& value, const UrlParser& parser) {
    const bool bare = SchemeOf(value).empty();
    const std::string url = bare ? "http://" + value : value;
    if (SchemeOf(url) != "http" || HasSpaceOrControl(url) || !HostIn(url, parser)) {
        return std::nullopt;
    }
    if (bare) {
        const std::optional<HostPort> written = SplitHostPort(AuthorityOf(value));
        if (!written || written->port.empty()) return std::nullopt;
    }
    return url;
}

Status BadDevToolsAddress(const std::string& where, const std::string& value) {
    return Bad(where + " \"" + value +
               "\" is not a DevTools address: give one such as http://127.0.0.1:9222 or "
               "127.0.0.1:9222");
}

// A whole number from 1 to `most` (below a million), in decimal digits only; nothing for any
// other text.
std::optional<std::int64_t> WholeNumber(std::string_view text, std::int64_t most) {
    if (text.empty() || text.size() > 6) return std::nullopt;
    std::int64_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    if (number < 1 || number > most) return std::nullopt;
    return number;
}

// "index --rebuild [FOLDER...]".
Result<CommandLine> ParseIndexCommand(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool rebuild = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--rebuild") {
            rebuild = true;
        } else if (argument.starts_with("-")) {
            return Bad("unknown option " + argument + " of kestrune index");
        } else {
            line.index_folders.push_back(argument);
        }
    }
    if (!rebuild) return Bad("kestrune index needs --rebuild");
    line.mode = CommandLine::Mode::kIndexRebuild;
    return line;
}

// The runs an option applies to.
using Modes = unsigned;
constexpr Modes ModeBit(CommandLine::Mode mode) { return 1u << static_cast<unsigned>(mode); }
constexpr Modes kDialogRun = ModeBit(CommandLine::Mode::kDialog);
constexpr Modes kBatchRun = ModeBit(CommandLine::Mode::kBatch);
constexpr Modes kOpenRun = ModeBit(CommandLine::Mode::kOpen);
constexpr Modes kRepairRun = ModeBit(CommandLine::Mode::kRepair);
constexpr Modes kPageRuns = kBatchRun | kOpenRun;
constexpr Modes kEveryRun = ~0u;

// Stores the value of an option (empty for one that takes none) in the command line.
using StoreOption = Status (*)(CommandLine& line, const std::string& value,
                               const UrlParser& url_parser);

// An option of the program: its names, the value it takes, its help, the runs it applies to and
// how it is stored.
struct Option {
    std::string_view name;        // "--folder"; "-h, --help" names two
    std::string_view value_name;  // "DIR"; empty for an option that takes no value
    std::string_view help;        // its lines in --help, the first beside the name
    Modes modes;                  // the runs it may be given to
    // Why it cannot be given to any other run; empty: the run's own reason (see RunRefusal).
    std::string_view refusal;
    StoreOption store;  // null for --help and --version, which are looked for first
    // Its refusal stands even where the run has a reason of its own.
    bool own_refusal_first = false;
};

constexpr Status StoreNothing(CommandLine&, const std::string&, const UrlParser&) {
    return Status();
}

// Stores the value as it is given in the command line's `field`.
template <auto field>
Status StoreText(CommandLine& line, const std::string& value, const UrlParser&) {
    line.*field = value;
    return Status();
}

// Sets the command line's `field`, for an option that takes no value.
template <bool CommandLine::*field>
Status StoreSwitch(CommandLine& line, const std::string&, const UrlParser&) {
    line.*field = true;
    return Status();
}

const Option kOptions[] = {
    {"--devtools", "URL",
     "where the browser's DevTools endpoint is, as a URL or as\n"
     "HOST:PORT (default $KESTRUNE_DEVTOOLS, else\n"
     "http://127.0.0.1:9222)",
     kDialogRun | kBatchRun, "",
     [](CommandLine& line, const std::string& value, const UrlParser& url_parser) {
         const std::optional<std::string> address = DevToolsAddress(value, url_parser);
         if (!address) return BadDevToolsAddress("--devtools", value);
         line.devtools_url = *address;
         return Status();
     }},
    {"--target", "TEXT",
     "archive the page whose target id is TEXT, or else whose URL\n"
     "contains TEXT, instead of the page in front",
     kDialogRun | kBatchRun, "", StoreText<&CommandLine::target>},
    {"--batch", "",
     "archive without a dialog: the stored default folder and\n"
     "subfolder, else the \"Daily archive\" folder, INTERNET and daily",
     kPageRuns, "", StoreNothing},
    {"--open", "URL...",
     "start a headless Chromium of kestrune's own, load URL,\n"
     "and archive it as --batch does; a host name without\n"
     "http:// or https:// is taken as https://; with several\n"
     "URLs, each page in a tab of one browser, as --open-list",
     kOpenRun, "",
     [](CommandLine& line, const std::string& value, const UrlParser& url_parser) {
         Result<std::string> url = PageAddress(value, url_parser);
         if (!url.ok()) return url.status();
         line.open_urls.push_back(std::move(url).value());
         return Status();
     }},
    {"--open-list", "FILE",
     "archive each URL of FILE (one a line; blank lines and\n"
     "lines starting with # left out) as --open does, in one\n"
     "browser; at the end, a line for each page (saved: URL as\n"
     "PAGE FILE in ARCHIVE, or failed: URL: reason) and\n"
     "\"N saved, M failed\"; exits with 0 only when all were saved",
     kOpenRun, "", StoreText<&CommandLine::open_list>},
    {"--jobs", "N",
     "with --open or --open-list: load up to N pages at once,\n"
     "each in its own tab (1 to 32, default 4); the saves into\n"
     "the archive take turns, in the order of the list",
     kOpenRun, "--jobs is for --open and --open-list: it says how many pages load at once",
     [](CommandLine& line, const std::string& value, const UrlParser&) {
         const std::optional<std::int64_t> jobs = WholeNumber(value, kMostJobs);
         if (!jobs) {
             return Bad("--jobs takes a whole number of pages from 1 to " +
                        std::to_string(kMostJobs) + ", not \"" + value + "\"");
         }
         line.jobs = static_cast<unsigned>(*jobs);
         return Status();
     }},
    {"--browser", "NAME",
     "the browser to archive from: chromium or firefox (default\n"
     "$KESTRUNE_BROWSER, else whichever answers at the DevTools\n"
     "address; Chromium for --open); with --open, the headless\n"
     "browser kestrune starts",
     kDialogRun | kPageRuns, "",
     [](CommandLine& line, const std::string& value, const UrlParser&) {
         const std::optional<std::string> browser = BrowserNamed(value);
         if (!browser) return Bad("unknown browser \"" + value + "\": give chromium or firefox");
         line.browser = *browser;
         return Status();
     }},
    {"--folder", "DIR", "with --batch or --open: archive into DIR", kPageRuns, kChoicesRefusal,
     StoreText<&CommandLine::folder>},
    {"--subfolder", "NAME", "with --batch or --open: the subfolder of the folder", kPageRuns,
     kChoicesRefusal, StoreText<&CommandLine::subfolder>},
    {"--period", "PERIOD", "with --batch or --open: daily, monthly, annual or permanent", kPageRuns,
     kChoicesRefusal,
     [](CommandLine& line, const std::string& value, const UrlParser&) {
         line.period = PeriodNamed(value);
         if (!line.period) {
             return Bad("unknown period \"" + value +
                        "\": give daily, monthly, annual or permanent");
         }
         return Status();
     }},
    {"--repair", "DIR",
     "check the archives in DIR and its subfolders, roll back\n"
     "every save into them that was interrupted (a killed run,\n"
     "a power loss), and report what was found",
     kRepairRun, "", StoreText<&CommandLine::repair_folder>},
    {"--notify", "",
     "with --batch or --open: show a desktop notification when the\n"
     "run ends, as runs without a terminal do",
     kDialogRun | kPageRuns, "", StoreSwitch<&CommandLine::notify>},
    {"--time-limit", "SECONDS",
     "how long a save may spend storing the page's images, style\n"
     "sheets and frames' resources (default: the limit kept from\n"
     "the dialog's menu, else 300); what is not stored by then\n"
     "keeps its web address, and the save says so",
     kEveryRun, "",
     [](CommandLine& line, const std::string& value, const UrlParser&) {
         const std::optional<std::chrono::seconds> limit = ParseTimeLimit(value);
         if (!limit) {
             return Bad("--time-limit takes a whole number of seconds from 1 to " +
                        std::to_string(kMostSaveTimeLimit.count()) + ", not \"" + value + "\"");
         }
         line.time_limit = *limit;
         return Status();
     }},
    {"--classic", "",
     "save the page as kestrune's classic rules do: frames,\n"
     "images, backgrounds and linked style sheets only, none\n"
     "of the modern parts (srcset, @import, url() in style,\n"
     "inline frames, canvas, shadow roots, typed form values);\n"
     "for this run, whatever the settings dialog's \"Store\n"
     "modern page parts\" says",
     kDialogRun | kPageRuns, "", StoreSwitch<&CommandLine::classic>},
    {"--timings", "",
     "with --batch or --open: print on standard error how long\n"
     "each stage of the save took (connect, read, passes,\n"
     "fetching with its counts, packing, contents file,\n"
     "search index)",
     kPageRuns, "--timings is for --batch and --open", StoreSwitch<&CommandLine::timings>, true},
    // --help and --version win over every other option: they are looked for first.
    {"-h, --help", "", "print this help and exit", kEveryRun, "", nullptr, false},
    {"--version", "", "print the version and exit", kEveryRun, "", nullptr, false},
};

// Why options that do not apply to `mode` cannot be given to it, when the run has one reason for
// them all; empty when each option says.
std::string_view RunRefusal(CommandLine::Mode mode) {
    switch (mode) {
        case CommandLine::Mode::kRepair:
            return "--repair checks a folder of archives and archives no page; give it alone";
        case CommandLine::Mode::kOpen:
            return "--open archives the page in a browser of its own; --target and "
                   "--devtools choose a page of your browser";
        default:
            return "";
    }
}

const Option* OptionNamed(std::string_view name) {
    for (const Option& option : kOptions) {
        if (option.store != nullptr && option.name == name) return &option;
    }
    return nullptr;
}

}  // namespace

std::optional<std::chrono::seconds> ParseTimeLimit(std::string_view text) {
    const std::optional<std::int64_t> seconds = WholeNumber(text, kMostSaveTimeLimit.count());
    if (!seconds) return std::nullopt;
    return std::chrono::seconds(*seconds);
}

std::optional<std::string> BrowserNamed(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "chromium" || lower == "firefox") return lower;
    return std::nullopt;
}

Result<std::string> PageAddress(const std::string& value, const UrlParser& parser) {
    if (HasSpaceOrControl(value)) {
        return Bad("--open takes a URL without spaces or line breaks, not \"" + value + "\"");
    }
    const std::string scheme = SchemeOf(value);
    if (scheme == "file") return value;
    if (scheme == "http" || scheme == "https") {
        if (HostIn(value, parser)) return value;
        return Bad("--open: the URL \"" + value + "\" names no host, or no valid port");
    }
    if (!scheme.empty()) {
        return Bad("--open archives http, https and file URLs, not \"" + value + "\"");
    }
    // A name without a dot is no host on the web (bar localhost): "example" is a typing slip.
    const std::optional<std::string> host = HostIn("https://" + value, parser);
    const bool host_like =
        host && (host->find_first_of(".:") != std::string::npos || *host == "localhost");
    // An "@" before the host would make "user@host" of "mailto:user@host".
    const bool plain = value.substr(0, value.find_first_of("/?#")).find('@') == std::string::npos;
    if (!host_like || !plain) {
        return Bad("\"" + value +
                   "\" is not a URL: --open takes one such as https://example.org/page (a host "
                   "name alone, such as example.org, is taken as https://example.org)");
    }
    return "https://" + value;
}

std::vector<std::string> UrlListLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos) continue;
        line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
        if (!line.starts_with('#')) lines.emplace_back(line);
    }
    return lines;
}

Result<CommandLine> ParseCommandLine(const std::vector<std::string>& arguments,
                                     const std::string& devtools_default,
                                     const UrlParser& url_parser) {
    CommandLine line;
    if (!arguments.empty() && arguments.front() == "serve") {
        line.mode = CommandLine::Mode::kServe;
        line.serve_arguments.assign(arguments.begin() + 1, arguments.end());
        return line;
    }
    if (!devtools_default.empty()) line.devtools_url = devtools_default;
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            line.mode = CommandLine::Mode::kHelp;
            return line;
        }
    }
    if (std::find(arguments.begin(), arguments.end(), "--version") != arguments.end()) {
        line.mode = CommandLine::Mode::kVersion;
        return line;
    }

    if (!arguments.empty() && arguments.front() == "index") return ParseIndexCommand(arguments);

    std::set<const Option*> given;
    // Once --open has been given, an argument that is not an option is one more URL.
    bool after_open = false;
    const Option* const open = OptionNamed("--open");
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        if (after_open && !name.starts_with("-")) {
            if (Status stored = open->store(line, name, url_parser); !stored.ok()) return stored;
            continue;
        }
        std::optional<std::string> value;
        if (const std::size_t equals = name.find('=');
            name.starts_with("--") && equals != name.npos) {
            value = name.substr(equals + 1);
            name.erase(equals);
        }
        const Option* option = OptionNamed(name);
        if (option == nullptr) {
            if (name.starts_with("-")) return Bad("unknown option " + name);
            return Bad("unexpected argument \"" + name + "\"");
        }
        if (option->value_name.empty()) {
            if (value) return Bad(name + " takes no value");
        } else {
            if (!value) {
                if (i + 1 == arguments.size()) return Bad(name + " needs a value");
                value = arguments[++i];
            }
            if (value->empty()) return Bad(name + " needs a value that is not empty");
        }
        if (Status stored = option->store(line, value.value_or(""), url_parser); !stored.ok()) {
            return stored;
        }
        given.insert(option);
        after_open = after_open || option == open;
    }

    const auto was_given = [&given](std::string_view name) {
        return given.contains(OptionNamed(name));
    };
    if (was_given("--repair")) {
        line.mode = CommandLine::Mode::kRepair;
    } else if (was_given("--open") || was_given("--open-list")) {
        line.mode = CommandLine::Mode::kOpen;
    } else if (was_given("--batch")) {
        line.mode = CommandLine::Mode::kBatch;
    }
    // The first option given that does not apply to the run, in the order of the table.
    for (const Option& option : kOptions) {
        if (!given.contains(&option) || (option.modes & ModeBit(line.mode)) != 0) continue;
        const std::string_view run_refusal = RunRefusal(line.mode);
        const bool own = option.own_refusal_first || run_refusal.empty();
        return Bad(std::string(own ? option.refusal : run_refusal));
    }
    // Only the runs that talk to the user's browser care what $KESTRUNE_DEVTOOLS says.
    const bool uses_browser =
        line.mode == CommandLine::Mode::kDialog || line.mode == CommandLine::Mode::kBatch;
    if (uses_browser && !was_given("--devtools")) {
        const std::optional<std::string> address = DevToolsAddress(line.devtools_url, url_parser);
        if (!address) return BadDevToolsAddress("$KESTRUNE_DEVTOOLS", line.devtools_url);
        line.devtools_url = *address;
    }
    return line;
}

std::string OptionsHelp() {
    // The names stand in a column this wide, after two spaces; the help beside and below them.
    constexpr std::size_t kNameColumn = 21;
    std::string help;
    for (const Option& option : kOptions) {
        std::string label(option.name);
        if (!option.value_name.empty()) label.append(" ").append(option.value_name);
        label.resize(std::max(kNameColumn, label.size() + 1), ' ');
        help += "  " + label;
        std::string_view text = option.help;
        for (std::size_t end = text.find('\n'); end != std::string_view::npos;
             end = text.find('\n')) {
            help.append(text.substr(0, end)).append("\n").append(kNameColumn + 2, ' ');
            text.remove_prefix(end + 1);
        }
        help.append(text).append("\n");
    }
    return help;
}
