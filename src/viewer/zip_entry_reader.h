#pragma once

// Reads single entries of ZIP archives in place, through their central directory, without
// unpacking anything to disk. An archive's directory is read once and kept while the file is
// unchanged (same device, inode, size and modification time); an archive that a save appends to
// meanwhile is read again, and a read that catches it half-written is tried again.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/status.h"

// Where one entry lies in its archive, as its central-directory record says.
struct ZipEntryLocation {
    std::uint16_t flags = 0;
    std::uint16_t method = 0;  // 0 stored, 8 deflated
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint64_t local_header_offset = 0;
};

// An archive's central directory: every entry by name (the last of equal names wins, as
// extracting the archive would leave it).
struct ZipDirectory {
    std::unordered_map<std::string, ZipEntryLocation> entries;
};

// Reads the central directory of the archive open on `fd`, `file_size` bytes long. kZipDamaged
// when the end records or the directory do not hold together.
Result<ZipDirectory> ReadZipDirectory(int fd, std::uint64_t file_size);

// Reads the entry at `location` (stored or deflated) and checks its size and CRC. kZipTooLarge
// for an entry beyond `max_size` bytes, kZipDamaged when it cannot be read as its record says.
Result<std::string> ReadZipEntry(int fd, std::uint64_t file_size, const ZipEntryLocation& location,
                                 std::uint64_t max_size);

// What tells that a file is still the one whose directory was read.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Entries of many archives, with the directories of the most recently used ones kept. Safe to use
// from several threads.
class ZipArchiveCache {
  public:
    struct Options {
        std::size_t kept_directories = 64;
        std::uint64_t max_entry_size = std::uint64_t{512} << 20;
        // How often a read that fails while the archive changes under it is tried, and the pause
        // between tries.
        int attempts = 400;
        std::chrono::milliseconds retry_pause{25};
    };
    ZipArchiveCache() : ZipArchiveCache(Options{}) {}
    explicit ZipArchiveCache(Options options) : options_(options) {}
    ZipArchiveCache(const ZipArchiveCache&) = delete;
    ZipArchiveCache& operator=(const ZipArchiveCache&) = delete;

    // The bytes of entry `name` of the archive at `archive` (a link there is not followed).
    Result<std::string> ReadEntry(const std::filesystem::path& archive, const std::string& name);
    // True when the archive holds an entry of that name.
    Result<bool> HasEntry(const std::filesystem::path& archive, const std::string& name);

    // How many times a central directory was read, for tests and benchmarks.
    std::uint64_t directory_reads() const;

  private:
    struct Kept {
        FileIdentity identity;
        std::shared_ptr<const ZipDirectory> directory;
    };
    // The directory of the archive open on `fd` with `identity`, kept or read now.
    Result<std::shared_ptr<const ZipDirectory>> DirectoryOf(const std::string& key, int fd,
                                                            const FileIdentity& identity);
    // Whether a read that failed so on its `attempt`th try is tried again.
    bool TryAgain(const Status& failure, bool changed, int attempt) const;
    // The directory kept of the same file (device and inode) in an earlier state, if any.
    std::shared_ptr<const ZipDirectory> KeptDirectoryOf(const std::string& key,
                                                        const FileIdentity& identity) const;
    // One try at `name`; `changed` tells whether the file changed while it was read.
    Result<std::string> TryRead(const std::string& key, const std::string& name, bool only_check,
                                bool& changed);

    Options options_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Kept> kept_;
    std::list<std::string> recent_;  // most recently used first
    std::uint64_t directory_reads_ = 0;
};
