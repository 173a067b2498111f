#pragma once

// Reads which names an existing ZIP archive holds, so that a new page can be given a name the
// archive does not have yet. Reads the central directory only; never writes.

#include <optional>
#include <string>
#include <unordered_set>

// Returns the lower-cased names of the entries of the archive at `path` (ZIP64 archives too): an
// empty set when no file is there, nothing when the file cannot be read as a ZIP archive.
std::optional<std::unordered_set<std::string>> ReadArchiveEntryNames(const std::string& path);
