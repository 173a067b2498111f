#pragma once

// Turns a source pattern ("folder/pattern") into the list of entries to add: which files and
// folders, under which entry names. It reads the file system but writes nothing.

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct SourcePattern {
    std::filesystem::path folder;
    std::string pattern;
};

// Splits a specification at its last "/" after removing one double quote at each end. Without a
// "/" the folder is ".". An empty pattern ("folder/") matches every name.
SourcePattern ParseSourcePattern(std::string_view source);

// Whether `name` matches the wildcard `pattern` ("*" any run, "?" one character, ASCII letters
// without regard to case). "*.*" matches every name.
bool MatchesPattern(std::string_view pattern, std::string_view name);

struct SourceEntry {
    std::filesystem::path path;  // the file or folder on disk
    std::string name;            // the entry name: "/" separators, folders ending in "/"
    bool is_folder = false;
    std::time_t modified = 0;
    std::uint64_t size = 0;
};

struct CollectOptions {
    bool recurse = false;
    bool relative_names = false;
    bool folder_entries = false;
    // Files never to add, by device and inode: the archive, its journal, the lock file.
    std::set<std::pair<dev_t, ino_t>> excluded;
};

enum class CollectResult { kOk, kUnreadable, kBadName };

// Lists the matching regular files (and, with folder_entries, the subfolders) in a stable order:
// each folder's names sorted, files before subfolders. Links to folders are not followed; other
// kinds of file (pipes, devices), files deleted while the folder is read and links that lead
// nowhere are left out. kUnreadable: a folder cannot be listed or a file cannot be looked at (a
// path too long, no permission); kBadName: an entry name is not valid UTF-8 or too long. Either
// way `problem` names the path (and, for kUnreadable, the system's reason).
CollectResult CollectEntries(const SourcePattern& source, const CollectOptions& options,
                             std::vector<SourceEntry>& entries, std::string& problem);
