#include "app/command_line.h"

#include <algorithm>
#include <string_view>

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

}  // namespace

Result<CommandLine> ParseCommandLine(const std::vector<std::string>& arguments,
                                     const std::string& devtools_default) {
    CommandLine line;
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

    bool batch = false;
    bool devtools_given = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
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
        const bool takes_value = name == "--devtools" || name == "--target" || name == "--open" ||
                                 name == "--folder" || name == "--subfolder" || name == "--period";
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
            line.devtools_url = *value;
            devtools_given = true;
        } else if (name == "--target") {
            line.target = *value;
        } else if (name == "--open") {
            line.open_url = *value;
        } else if (name == "--folder") {
            line.folder = *value;
        } else if (name == "--subfolder") {
            line.subfolder = *value;
        } else {
            line.period = PeriodNamed(*value);
            if (!line.period) {
                return Bad("unknown period \"" + *value +
                           "\": give daily, monthly, annual or permanent");
            }
        }
    }

    if (!line.open_url.empty()) {
        line.mode = CommandLine::Mode::kOpen;
        if (!line.target.empty() || devtools_given) {
            return Bad(
                "--open archives the page in a browser of its own; --target and "
                "--devtools choose a page of your browser");
        }
    } else if (batch) {
        line.mode = CommandLine::Mode::kBatch;
    } else if (line.folder || line.subfolder || line.period) {
        return Bad(
            "--folder, --subfolder and --period are for --batch and --open; the dialog "
            "lets you choose them");
    }
    return line;
}

std::string UsageText() {
    return R"(Usage: kestrune [OPTION]...
Archive the web page in front of you, or any URL, into a dated ZIP archive.

Without --batch or --open, kestrune opens its main dialog for the page in front.

  --devtools URL       where the browser's DevTools endpoint is
                       (default $KESTRUNE_DEVTOOLS, else http://127.0.0.1:9222)
  --target TEXT        archive the page whose target id is TEXT, or else whose URL
                       contains TEXT, instead of the page in front
  --batch              archive without a dialog: the stored default folder and
                       subfolder, else the "Daily archive" folder, INTERNET and daily
  --open URL           start a headless Chromium of kestrune's own, load URL,
                       and archive it as --batch does
  --folder DIR         with --batch or --open: archive into DIR
  --subfolder NAME     with --batch or --open: the subfolder of the folder
  --period PERIOD      with --batch or --open: daily, monthly, annual or permanent
  --help               print this help and exit
  --version            print the version and exit

The dialog shows its messages in message boxes; it exits with 0 when the page
was saved, 1 when it was closed without saving.
A batch run prints its messages to standard error and, when the page is saved,
the archive's path and the page file's name to standard output, one per line.
It exits with 0 when the page was saved, 1 otherwise.
Ctrl-C (or SIGTERM) stops any run without saving, its own Chromium with it; it
then exits with 130 (or 143).

The browser must be a Chromium started with --remote-debugging-port=9222 (on its
first start; Google Chrome 136 and later also needs its own --user-data-dir).
Settings and the work folder live in $KESTRUNE_HOME, else $XDG_DATA_HOME/kestrune,
else ~/.local/share/kestrune.
)";
}
