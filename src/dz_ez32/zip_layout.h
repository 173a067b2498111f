#pragma once

// Reads where an existing ZIP archive's central directory lies and which names it holds, and
// completes the end records that minizip leaves out. Only for archives this library appends to:
// one disk, no data before the first entry.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ArchiveLayout {
    std::uint64_t file_size = 0;
    // Where the central directory begins: new entries are written from here on, and everything
    // from here to the end of the file is what an append overwrites.
    std::uint64_t central_dir_start = 0;
    std::uint64_t central_dir_size = 0;
    std::uint64_t entry_count = 0;
    std::vector<std::string> names;  // every entry name, in central-directory order
};

// The layout of the archive open for reading on `fd`, or nullopt when the file is not a ZIP
// archive this library can append to (no end record at the very end, several disks, data before
// the first entry, a central directory that does not match its end records).
std::optional<ArchiveLayout> ReadArchiveLayout(int fd);

// Adds the ZIP64 end record and locator in front of the end record when the archive open for
// reading and writing on `fd` holds 65,535 entries or more and lacks them (minizip writes them
// only for offsets beyond 4 GiB), and marks the end record's counts as "see ZIP64". Returns false
// when the archive cannot be read or written.
bool AddZip64EndRecordsIfNeeded(int fd);
