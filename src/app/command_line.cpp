#include "app/command_line.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/host_port.h"

namespace {

// Failure code of ParseCommandLine: the arguments ask for something the program cannot do.
constexpr std::int32_t kBadArguments = -1;

Status Bad(const std::string& message) { return Status(kBadArguments, message); }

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

    bool batch = false;
    bool devtools_given = false;
    bool jobs_given = false;
    // Once --open has been given, an argument that is not an option is one more URL.
    bool after_open = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        if (after_open && !name.starts_with("-")) {
            Result<std::string> url = PageAddress(name, url_parser);
            if (!url.ok()) return url.status();
            line.open_urls.push_back(std::move(url).value());
            continue;
        }
        std::optional<std::string> value;
        if (const std::size_t equals = name.find('=');
            name.starts_with("--") && equals != name.npos) {
            value = name.substr(equals + 1);
            name.erase(equals);
        }
        if (name == "--batch") {
            if (value) return Bad("--batch takes no value");
            batch = true;
            continue;
        }
        if (name == "--notify") {
            if (value) return Bad("--notify takes no value");
            line.notify = true;
            continue;
        }
        if (name == "--timings") {
            if (value) return Bad("--timings takes no value");
            line.timings = true;
            continue;
        }
        if (name == "--classic") {
            if (value) return Bad("--classic takes no value");
            line.classic = true;
            continue;
        }
        const bool takes_value = name == "--devtools" || name == "--target" || name == "--open" ||
                                 name == "--folder" || name == "--subfolder" ||
                                 name == "--period" || name == "--repair" ||
                                 name == "--time-limit" || name == "--browser" ||
                                 name == "--open-list" || name == "--jobs";
        if (!takes_value) {
            if (name.starts_with("-")) return Bad("unknown option " + name);
            return Bad("unexpected argument \"" + name + "\"");
        }
        if (!value) {
            if (i + 1 == arguments.size()) return Bad(name + " needs a value");
            value = arguments[++i];
        }
        if (value->empty()) return Bad(name + " needs a value that is not empty");

        if (name == "--devtools") {
            const std::optional<std::string> address = DevToolsAddress(*value, url_parser);
            if (!address) return BadDevToolsAddress("--devtools", *value);
            line.devtools_url = *address;
            devtools_given = true;
        } else if (name == "--target") {
            line.target = *value;
        } else if (name == "--browser") {
            const std::optional<std::string> browser = BrowserNamed(*value);
            if (!browser)
                return Bad("unknown browser \"" + *value + "\": give chromium or firefox");
            line.browser = *browser;
        } else if (name == "--open") {
            Result<std::string> url = PageAddress(*value, url_parser);
            if (!url.ok()) return url.status();
            line.open_urls.push_back(std::move(url).value());
            after_open = true;
        } else if (name == "--open-list") {
            line.open_list = *value;
        } else if (name == "--jobs") {
            const std::optional<std::int64_t> jobs = WholeNumber(*value, kMostJobs);
            if (!jobs) {
                return Bad("--jobs takes a whole number of pages from 1 to " +
                           std::to_string(kMostJobs) + ", not \"" + *value + "\"");
            }
            line.jobs = static_cast<unsigned>(*jobs);
            jobs_given = true;
        } else if (name == "--repair") {
            line.repair_folder = *value;
        } else if (name == "--folder") {
            line.folder = *value;
        } else if (name == "--subfolder") {
            line.subfolder = *value;
        } else if (name == "--time-limit") {
            const std::optional<std::chrono::seconds> limit = ParseTimeLimit(*value);
            if (!limit) {
                return Bad("--time-limit takes a whole number of seconds from 1 to " +
                           std::to_string(kMostSaveTimeLimit.count()) + ", not \"" + *value + "\"");
            }
            line.time_limit = *limit;
        } else {
            line.period = PeriodNamed(*value);
            if (!line.period) {
                return Bad("unknown period \"" + *value +
                           "\": give daily, monthly, annual or permanent");
            }
        }
    }

    if (!line.repair_folder.empty()) {
        line.mode = CommandLine::Mode::kRepair;
        if (batch || !line.open_urls.empty() || !line.open_list.empty() || jobs_given ||
            !line.target.empty() || devtools_given || line.folder || line.subfolder ||
            line.period || line.notify || line.classic || !line.browser.empty()) {
            return Bad("--repair checks a folder of archives and archives no page; give it alone");
        }
    } else if (!line.open_urls.empty() || !line.open_list.empty()) {
        line.mode = CommandLine::Mode::kOpen;
        if (!line.target.empty() || devtools_given) {
            return Bad(
                "--open archives the page in a browser of its own; --target and "
                "--devtools choose a page of your browser");
        }
    } else if (jobs_given) {
        return Bad("--jobs is for --open and --open-list: it says how many pages load at once");
    } else if (batch) {
        line.mode = CommandLine::Mode::kBatch;
    } else if (line.folder || line.subfolder || line.period) {
        return Bad(
            "--folder, --subfolder and --period are for --batch and --open; the dialog "
            "lets you choose them");
    }
    if (line.timings && line.mode != CommandLine::Mode::kBatch &&
        line.mode != CommandLine::Mode::kOpen) {
        return Bad("--timings is for --batch and --open");
    }
    // Only the runs that talk to the user's browser care what $KESTRUNE_DEVTOOLS says.
    const bool uses_browser =
        line.mode == CommandLine::Mode::kDialog || line.mode == CommandLine::Mode::kBatch;
    if (uses_browser && !devtools_given) {
        const std::optional<std::string> address = DevToolsAddress(line.devtools_url, url_parser);
        if (!address) return BadDevToolsAddress("$KESTRUNE_DEVTOOLS", line.devtools_url);
        line.devtools_url = *address;
    }
    return line;
}
