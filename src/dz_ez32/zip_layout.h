#pragma once

// The one reader of ZIP central directories: where an archive's directory lies and what its
// records say, for the viewer and the index (which read other programs' archives too) and for this
// library (which appends only to archives it can read back exactly). Hostile input is refused with
// a Status, and nothing is allocated beyond what the file itself holds. Also completes the end
// records that minizip leaves out.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"

// kZipDamaged, saying what is wrong.
Status DamagedZip(const std::string& what);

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

// Where an archive's central directory lies, as its end records (ZIP64 ones included) say.
struct ZipDirectoryPlace {
    std::uint64_t file_size = 0;
    std::uint64_t start = 0;  // where the directory begins in the file
    std::uint64_t size = 0;
    std::uint64_t entries = 0;
    // Bytes in front of the archive proper (a self-extracting archive's program): every offset
    // the archive records is that much smaller than the place in the file.
    std::uint64_t front_data = 0;
    // The end records agree with each other as an archive written in one piece has them: the
    // counts of this disk and of all disks equal, a ZIP64 locator and record of disk 0.
    bool end_records_agree = true;
};

// Where one entry lies in its archive, as its central-directory record says (offsets as places
// in the file, the front data added).
struct ZipEntryLocation {
    std::uint16_t flags = 0;
    std::uint16_t method = 0;  // 0 stored, 8 deflated
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint64_t local_header_offset = 0;
};

// One record of a central directory.
struct ZipCentralEntry {
    std::string name;
    ZipEntryLocation location;
    std::uint16_t dos_time = 0;  // last modified, in MS-DOS form
    std::uint16_t dos_date = 0;
};

struct ZipCentralDirectory {
    ZipDirectoryPlace place;
    std::vector<ZipCentralEntry> entries;  // in directory order
    // Bytes between the last record and the end records, which an archive written in one piece
    // never has.
    bool trailing_bytes = false;
};

// Where the central directory of the file of `file_size` bytes open for reading on `fd` lies.
// kZipDamaged (with the reason) when the end records are missing or do not hold together,
// kZipUnreadable when the file cannot be read.
Result<ZipDirectoryPlace> LocateZipCentralDirectory(int fd, std::uint64_t file_size);

// Reads the records of the central directory at `place`. kZipDamaged when they do not hold
// together (cut short, a bad signature or ZIP64 field, an entry beyond the directory),
// kZipUnreadable when the file cannot be read.
Result<ZipCentralDirectory> ReadZipCentralRecords(int fd, const ZipDirectoryPlace& place);

// Both of the above.
Result<ZipCentralDirectory> ReadZipCentralDirectory(int fd, std::uint64_t file_size);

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
// archive this library can append to (not readable by ReadZipCentralDirectory, several disks,
// data before the first entry, a central directory that does not match its end records).
std::optional<ArchiveLayout> ReadArchiveLayout(int fd);

// Adds the ZIP64 end record and locator in front of the end record when the archive open for
// reading and writing on `fd` holds 65,535 entries or more and lacks them (minizip writes them
// only for offsets beyond 4 GiB), and marks the end record's counts as "see ZIP64". Returns false
// when the archive cannot be read or written.
bool AddZip64EndRecordsIfNeeded(int fd);
