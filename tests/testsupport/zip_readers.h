#pragma once

// Runs programs from tests, and checks ZIP archives with independent readers: Info-ZIP's unzip,
// 7-Zip and Python's zipfile. For tests only.

#include <cstddef>
#include <string>
#include <vector>

struct ProcessResult {
    int exit_code = -1;  // -1 when the program did not exit normally
    std::string output;  // standard output and standard error together
};

// Runs `argv` (argv[0] searched in PATH) and waits for it.
ProcessResult RunProcess(const std::vector<std::string>& argv);

// Starts `argv` with its output thrown away and does not wait: the process id, or -1.
int StartProcess(const std::vector<std::string>& argv);
// Waits for a process that StartProcess started: its exit code, or -1 when it did not exit
// normally (for example when it was killed).
int WaitForProcess(int pid);

struct ArchiveEntry {
    std::string name;
    int method = 0;  // 0 stored, 8 deflated
    unsigned flags = 0;
    bool operator==(const ArchiveEntry&) const = default;
};

struct ReaderVerdict {
    bool ok = false;
    std::string failures;               // what each failing reader said
    std::vector<ArchiveEntry> entries;  // as Python's zipfile lists them
};

// `unzip -tq` must exit 0, `7z t` must exit 0 without warnings, and the Python check must pass
// (CRCs, no names equal ignoring case, the UTF-8 flag on non-ASCII names, no zero dates, and
// `expected_entries` entries unless it is kAnyCount).
inline constexpr std::size_t kAnyCount = static_cast<std::size_t>(-1);
ReaderVerdict CheckWithReaders(const std::string& archive,
                               std::size_t expected_entries = kAnyCount);

// The entry names of `entries`, in order.
std::vector<std::string> EntryNames(const std::vector<ArchiveEntry>& entries);
