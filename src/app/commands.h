#pragma once

// The commands of the `kestrune` program, each in a file of its own with one entry point, and the
// one table of them that dispatch and the usage lines of --help are read from.

#include <span>
#include <string>
#include <string_view>

#include "app/command_line.h"

struct ProgramServices;

// The main dialog for the page in front (program_dialog.cpp).
int RunDialog(const CommandLine& line, const ProgramServices& services);
// --batch: a page of the user's browser without a dialog (program_batch.cpp).
int RunBatch(const CommandLine& line, const ProgramServices& services);
// --open URL: a page in a browser of the program's own (program_open.cpp).
int RunOpen(const CommandLine& line, const ProgramServices& services);
// --open with several URLs, or --open-list: the pages of a list (program_open_list.cpp).
int RunOpenList(const CommandLine& line, const ProgramServices& services);
// --repair DIR (program_repair.cpp).
int RunRepair(const CommandLine& line, const ProgramServices& services);
// index --rebuild (program_index.cpp).
int RunIndexRebuild(const CommandLine& line, const ProgramServices& services);
// serve: the archive viewer (program_serve.cpp).
int RunServeCommand(const CommandLine& line, const ProgramServices& services);

struct ProgramCommand {
    CommandLine::Mode mode;
    // The first argument that names the command ("index", "serve"); empty when options pick it.
    std::string_view word;
    // What follows "kestrune" on the command's usage line; empty when it has none of its own.
    std::string_view usage;
    // It archives from a browser, the one --browser or $KESTRUNE_BROWSER names when they do.
    bool uses_browser;
    // It runs until the user stops it (Ctrl-C): an interrupt is its usual end, not a failure to
    // report, and it is no short save whose large texts the heap should keep for reuse.
    bool long_running;
    int (*run)(const CommandLine& line, const ProgramServices& services);
};

// Every command, in the order of the usage lines.
std::span<const ProgramCommand> ProgramCommands();

// The command that runs `mode`.
const ProgramCommand& CommandFor(CommandLine::Mode mode);

// The text --help prints.
std::string UsageText();
