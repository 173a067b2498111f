#pragma once

// Reads where an existing ZIP archive's central directory lies and which names it holds, and
// completes the end records that minizip leaves out. Only for archives this library appends to:
// one disk, no data before the first entry.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The ZIP format's record signatures and the fixed sizes of its records, for every reader here.
inline constexpr std::uint32_t kZipLocalSignature = 0x04034b50;
inline constexpr std::uint32_t kZipCentralSignature = 0x02014b50;
inline constexpr std::uint32_t kZipEndSignature = 0x06054b50;
inline constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
inline constexpr std::size_t kZipLocalSize = 30;
inline constexpr std::size_t kZipCentralSize = 46;
inline constexpr std::size_t kZipEndSize = 22;
inline constexpr std::size_t kZip64EndSize = 56;
inline constexpr std::size_t kZip64LocatorSize = 20;

// The classic end record at the very end of a file (its comment reaching exactly to the end).
struct ZipEndRecord {
    std::uint64_t position = 0;
    std::uint16_t disk = 0;
    std::uint16_t central_dir_disk = 0;
    std::uint16_t entries_on_disk = 0;
    std::uint16_t entries = 0;
    std::uint32_t central_dir_size = 0;
    std::uint32_t central_dir_offset = 0;
    std::string comment;
};

// The last end record of the file of `file_size` bytes open for reading on `fd`; nullopt when
// there is none or the file cannot be read.
std::optional<ZipEndRecord> FindZipEndRecord(int fd, std::uint64_t file_size);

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
