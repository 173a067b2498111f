/*
 * Holds the program's one command table and two lookups over it: dispatch finds a mode's entry
 * through CommandFor, and --help builds its text from the entries' usage lines. Each
 * ProgramCommand gives, in order, the mode, its first-argument word, its usage line, whether it
 * uses a browser, whether it runs until stopped, and its entry point. The help and version
 * commands are defined here.
 */
#include "app/commands.h"

#include <array>
#include <ostream>

#include "app/program.h"

namespace {

// Prints the whole --help text and exits with 0; the command line itself is not read.
int RunHelp(const CommandLine&, const ProgramServices& services) {
    services.out << UsageText();
    return 0;
}

// Prints one line, the program name and KESTRUNE_VERSION, and exits with 0.
int RunVersion(const CommandLine&, const ProgramServices& services) {
    services.out << "kestrune " << KESTRUNE_VERSION << '\n';
    return 0;
}

using Mode = CommandLine::Mode;

// One entry per Mode, eight in all, in the order of the usage lines rather than the enum's.
// Dialog, batch, open and repair have an empty word because options pick them; index and serve are
// named by their first argument. Only dialog, batch and open use a browser, and only serve runs
// until stopped.
constexpr std::array kCommands{
    ProgramCommand{Mode::kDialog, "", "[OPTION]...", true, false, RunDialog},
    ProgramCommand{Mode::kBatch, "", "", true, false, RunBatch},
    ProgramCommand{Mode::kOpen, "", "", true, false, RunOpen},
    ProgramCommand{Mode::kRepair, "", "", false, false, RunRepair},
    ProgramCommand{Mode::kIndexRebuild, "index", "index --rebuild [FOLDER]...", false, false,
                   RunIndexRebuild},
    ProgramCommand{Mode::kServe, "serve", "serve [--port N] [--open]", false, true,
                   RunServeCommand},
    ProgramCommand{Mode::kHelp, "", "", false, false, RunHelp},
    ProgramCommand{Mode::kVersion, "", "", false, false, RunVersion},
};

}  // namespace

std::span<const ProgramCommand> ProgramCommands() { return kCommands; }

// A linear search of the table. Every Mode has an entry, so the fallback to the first entry, the
// dialog, is reached only for a value outside the enum.
const ProgramCommand& CommandFor(CommandLine::Mode mode) {
    for (const ProgramCommand& command : kCommands) {
        if (command.mode == mode) return command;
    }
    return kCommands.front();
}

// Only entries with a usage line add one, which gives three lines: "Usage: kestrune [OPTION]...",
// then "  or:  kestrune index --rebuild [FOLDER]..." and "  or:  kestrune serve [--port N]
// [--open]". The fixed text and OptionsHelp's table follow.
std::string UsageText() {
    std::string usage;
    for (const ProgramCommand& command : ProgramCommands()) {
        if (command.usage.empty()) continue;
        // The first line written gets the "Usage:" prefix, because usage is empty only at that
        // point.
        usage += usage.empty() ? "Usage: kestrune " : "  or:  kestrune ";
        usage.append(command.usage).append("\n");
    }
    return usage + R"(Archive the web page in front of you, or any URL, into a dated ZIP archive.

Without --batch or --open, kestrune opens its main dialog for the page in front.

)" + OptionsHelp() +
           R"(
The dialog shows its messages in message boxes; it exits with 0 when the page
was saved, 1 when it was closed without saving. One dialog is open per user and
display: a second start while it is open brings it to the front and exits with 1.
A batch run prints its messages to standard error and, when the page is saved,
the archive's path and the page file's name to standard output, one per line.
It exits with 0 when the page was saved, 1 otherwise.
Runs started from the desktop end with a desktop notification: the dialog once
it has saved a page, --batch and --open when neither standard input nor standard
error is a terminal (a run bound to a key) or with --notify, saved or not. Its
"Show in Folder" shows the archive in the file manager ("Open Page" opens the
page in the archive viewer while one runs); the run stays until it is taken or
the notification closes, 30 seconds at most.
--repair prints one line for each archive it rolled back or found unreadable,
then a summary; it exits with 0 when every archive can be read, 1 otherwise.
Every saved page is also added to a search index of saved pages (index.sqlite
in the data folder). "kestrune index --rebuild" reads every ZIP archive and
contents file in the FOLDERs and their subfolders (default: the stored default
folder and the documents folder's "Daily archive") into it again, archives made
by other programs in the same layout included; it prints its progress to
standard error, passes over an archive it cannot read without changing it, and
exits with 0 when every archive was read, 1 otherwise.
A long save shows its progress on standard error when that is a terminal; the
dialog shows it in a small window, whose Cancel stops the save without a trace.
Ctrl-C (or SIGTERM) stops any run without saving, its own Chromium with it; it
then exits with 130 (or 143).
kestrune serve starts the archive viewer: a web server on 127.0.0.1 that
searches the saved pages and shows them straight from their archives, at an
address with a secret that it prints (kestrune serve --help tells more).

The browser must be a Chromium started with --remote-debugging-port=9222 (on its
first start; Google Chrome 136 and later also needs its own --user-data-dir).
With --browser firefox, a Firefox started with that flag too (see the README):
it is reached over WebDriver BiDi at the same address.
Settings and the work folder live in $KESTRUNE_HOME, else $XDG_DATA_HOME/kestrune,
else ~/.local/share/kestrune.
)";
}
