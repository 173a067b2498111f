#include "viewer/zip_entry_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>
#include <utility>

#include "base/file_io.h"
#include "base/unique_fd.h"
#include "dz_ez32/little_endian.h"
#include "dz_ez32/zip_layout.h"

namespace {

constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kEncryptedFlag = 0x0001;
// How often a damaged read of a file that seems unchanged is tried.
constexpr int kDamagedAttempts = 5;

Status Damaged(const std::string& what) {
    return Status(kZipDamaged, "damaged ZIP archive: " + what);
}

const unsigned char* Bytes(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// Replaces the fields of `location` that its record marks as "in the ZIP64 extra field".
bool ApplyZip64Extra(const unsigned char* extra, std::size_t extra_size, bool size_in_extra,
                     bool compressed_in_extra, bool offset_in_extra, ZipEntryLocation& location) {
    std::size_t at = 0;
    while (extra_size - at >= 4) {
        const std::uint16_t id = LoadLe16(extra + at);
        const std::size_t size = LoadLe16(extra + at + 2);
        if (extra_size - at - 4 < size) return false;
        if (id == kZip64ExtraId) {
            const unsigned char* field = extra + at + 4;
            std::size_t left = size;
            const auto take = [&](std::uint64_t& value) {
                if (left < 8) return false;
                value = LoadLe64(field);
                field += 8;
                left -= 8;
                return true;
            };
            return (!size_in_extra || take(location.size)) &&
                   (!compressed_in_extra || take(location.compressed_size)) &&
                   (!offset_in_extra || take(location.local_header_offset));
        }
        at += 4 + size;
    }
    return !size_in_extra && !compressed_in_extra && !offset_in_extra;
}

}  // namespace

Result<ZipDirectory> ReadZipDirectory(int fd, std::uint64_t file_size) {
    const std::optional<ZipEndRecord> end = FindZipEndRecord(fd, file_size);
    if (!end) return Damaged("no end of central directory record");
    if (end->disk != 0 || end->central_dir_disk != 0) return Damaged("spans several disks");
    std::uint64_t entries = end->entries;
    std::uint64_t directory_size = end->central_dir_size;
    std::uint64_t directory_offset = end->central_dir_offset;
    std::uint64_t directory_end = end->position;

    if (end->position >= kZip64LocatorSize) {
        unsigned char locator[kZip64LocatorSize];
        if (!ReadExactly(fd, locator, sizeof locator, end->position - kZip64LocatorSize)) {
            return Status(kZipUnreadable,
                          std::string("cannot read the archive: ") + std::strerror(errno));
        }
        if (LoadLe32(locator) == kZip64LocatorSignature) {
            const std::uint64_t record_at = LoadLe64(locator + 8);
            unsigned char record[kZip64EndSize];
            if (record_at > end->position - kZip64LocatorSize - kZip64EndSize ||
                !ReadExactly(fd, record, sizeof record, record_at) ||
                LoadLe32(record) != kZip64EndSignature) {
                return Damaged("bad ZIP64 end record");
            }
            entries = LoadLe64(record + 32);
            directory_size = LoadLe64(record + 40);
            directory_offset = LoadLe64(record + 48);
            directory_end = record_at;
        }
    }
    // Archives with data in front (self-extracting ones) have their offsets shifted by it.
    if (directory_size > directory_end) return Damaged("central directory larger than the file");
    const std::uint64_t directory_start = directory_end - directory_size;
    if (directory_offset > directory_start) return Damaged("central directory out of place");
    const std::uint64_t shift = directory_start - directory_offset;
    if (entries > directory_size / kZipCentralSize)
        return Damaged("entry count beyond the directory");

    std::string directory(directory_size, '\0');
    if (!ReadExactly(fd, directory.data(), directory.size(), directory_start)) {
        return Status(kZipUnreadable,
                      std::string("cannot read the archive: ") + std::strerror(errno));
    }
    ZipDirectory result;
    result.entries.reserve(entries);
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < entries; ++i) {
        if (directory.size() - at < kZipCentralSize) return Damaged("central directory cut short");
        const unsigned char* p = Bytes(directory) + at;
        if (LoadLe32(p) != kZipCentralSignature) return Damaged("bad central directory record");
        const std::size_t name_size = LoadLe16(p + 28);
        const std::size_t extra_size = LoadLe16(p + 30);
        const std::size_t record_size = kZipCentralSize + name_size + extra_size + LoadLe16(p + 32);
        if (directory.size() - at < record_size) return Damaged("central directory cut short");
        ZipEntryLocation location;
        location.flags = LoadLe16(p + 8);
        location.method = LoadLe16(p + 10);
        location.crc = LoadLe32(p + 16);
        location.compressed_size = LoadLe32(p + 20);
        location.size = LoadLe32(p + 24);
        location.local_header_offset = LoadLe32(p + 42);
        constexpr std::uint32_t kInExtra = 0xffffffffu;
        if (!ApplyZip64Extra(p + kZipCentralSize + name_size, extra_size, location.size == kInExtra,
                             location.compressed_size == kInExtra,
                             location.local_header_offset == kInExtra, location)) {
            return Damaged("bad ZIP64 extra field");
        }
        if (location.local_header_offset > directory_offset) {
            return Damaged("entry beyond the central directory");
        }
        location.local_header_offset += shift;
        result.entries.insert_or_assign(std::string(directory, at + kZipCentralSize, name_size),
                                        location);
        at += record_size;
    }
    return result;
}

Result<std::string> ReadZipEntry(int fd, std::uint64_t file_size, const ZipEntryLocation& location,
                                 std::uint64_t max_size) {
    if ((location.flags & kEncryptedFlag) != 0) return Damaged("encrypted entry");
    if (location.method != 0 && location.method != 8) {
        return Damaged("compression method " + std::to_string(location.method));
    }
    if (location.size > max_size || location.compressed_size > max_size) {
        return Status(kZipTooLarge, "entry of " + std::to_string(location.size) + " bytes");
    }
    unsigned char local[kZipLocalSize];
    if (location.local_header_offset > file_size ||
        file_size - location.local_header_offset < kZipLocalSize ||
        !ReadExactly(fd, local, sizeof local, location.local_header_offset) ||
        LoadLe32(local) != kZipLocalSignature) {
        return Damaged("bad local header");
    }
    const std::uint64_t data_at =
        location.local_header_offset + kZipLocalSize + LoadLe16(local + 26) + LoadLe16(local + 28);
    if (data_at > file_size || file_size - data_at < location.compressed_size) {
        return Damaged("entry data beyond the end of the file");
    }
    std::string packed(location.compressed_size, '\0');
    if (!ReadExactly(fd, packed.data(), packed.size(), data_at)) {
        return Status(kZipUnreadable,
                      std::string("cannot read the archive: ") + std::strerror(errno));
    }
    std::string data;
    if (location.method == 0) {
        if (location.size != location.compressed_size) return Damaged("stored entry sizes differ");
        data = std::move(packed);
    } else {
        data.assign(location.size, '\0');
        z_stream stream{};
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return Damaged("cannot start inflating");
        // Inflates in pieces that fit zlib's 32-bit counters.
        constexpr std::uint64_t kPiece = std::numeric_limits<uInt>::max();
        std::uint64_t in_at = 0;
        std::uint64_t out_at = 0;
        int result = Z_OK;
        while (result == Z_OK) {
            stream.next_in = reinterpret_cast<Bytef*>(packed.data() + in_at);
            stream.avail_in = static_cast<uInt>(std::min(kPiece, packed.size() - in_at));
            // One byte of room beyond the expected size shows an entry that is longer.
            std::string spare(1, '\0');
            const bool room = out_at < data.size();
            stream.next_out = room ? reinterpret_cast<Bytef*>(data.data() + out_at)
                                   : reinterpret_cast<Bytef*>(spare.data());
            stream.avail_out = room ? static_cast<uInt>(std::min(kPiece, data.size() - out_at)) : 1;
            const uInt in_before = stream.avail_in;
            const uInt out_before = stream.avail_out;
            result = inflate(&stream, Z_NO_FLUSH);
            in_at += in_before - stream.avail_in;
            if (!room && stream.avail_out == 0) {
                result = Z_DATA_ERROR;
                break;
            }
            out_at += out_before - stream.avail_out;
            if (result == Z_OK && in_before == stream.avail_in && out_before == stream.avail_out) {
                result = Z_BUF_ERROR;  // no progress: the data ends too soon
            }
        }
        inflateEnd(&stream);
        if (result != Z_STREAM_END || out_at != data.size()) return Damaged("bad deflated data");
    }
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::size_t at = 0; at < data.size();) {
        const std::size_t piece =
            std::min<std::size_t>(data.size() - at, std::numeric_limits<uInt>::max());
        crc =
            crc32(crc, reinterpret_cast<const Bytef*>(data.data() + at), static_cast<uInt>(piece));
        at += piece;
    }
    if (crc != location.crc) return Damaged("CRC mismatch");
    return data;
}

namespace {

std::optional<FileIdentity> IdentityOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileIdentity{
        .device = info.st_dev,
        .inode = info.st_ino,
        .size = static_cast<std::uint64_t>(info.st_size),
        .modified_ns = std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec,
    };
}

}  // namespace

Result<std::shared_ptr<const ZipDirectory>> ZipArchiveCache::DirectoryOf(
    const std::string& key, int fd, const FileIdentity& identity) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto kept = kept_.find(key);
        if (kept != kept_.end() && kept->second.identity == identity) {
            recent_.remove(key);
            recent_.push_front(key);
            return kept->second.directory;
        }
    }
    Result<ZipDirectory> read = ReadZipDirectory(fd, identity.size);
    if (!read.ok()) return read.status();
    auto directory = std::make_shared<const ZipDirectory>(std::move(read).value());
    const std::lock_guard<std::mutex> lock(mutex_);
    ++directory_reads_;
    kept_[key] = Kept{identity, directory};
    recent_.remove(key);
    recent_.push_front(key);
    while (recent_.size() > options_.kept_directories) {
        kept_.erase(recent_.back());
        recent_.pop_back();
    }
    return std::shared_ptr<const ZipDirectory>(directory);
}

std::shared_ptr<const ZipDirectory> ZipArchiveCache::KeptDirectoryOf(
    const std::string& key, const FileIdentity& identity) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto kept = kept_.find(key);
    if (kept == kept_.end() || kept->second.identity.device != identity.device ||
        kept->second.identity.inode != identity.inode) {
        return nullptr;
    }
    return kept->second.directory;
}

Result<std::string> ZipArchiveCache::TryRead(const std::string& key, const std::string& name,
                                             bool only_check, bool& changed) {
    changed = false;
    const UniqueFd fd(::open(key.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) {
        return Status(kZipUnreadable, "cannot open " + key + ": " + std::strerror(errno));
    }
    const std::optional<FileIdentity> identity = IdentityOf(fd.get());
    if (!identity) return Status(kZipUnreadable, key + " is not a readable file");
    const auto changed_since = [&] { return IdentityOf(fd.get()) != identity; };

    Result<std::shared_ptr<const ZipDirectory>> directory = DirectoryOf(key, fd.get(), *identity);
    // While a save appends to the archive, its directory is overwritten until the save writes the
    // new one; the entries before it stay as they were, so the directory kept from before still
    // finds them (each read is checked against its CRC).
    bool earlier = false;
    if (!directory.ok()) {
        std::shared_ptr<const ZipDirectory> kept = KeptDirectoryOf(key, *identity);
        if (!kept) {
            changed = changed_since();
            return directory.status();
        }
        directory = std::move(kept);
        earlier = true;
    }
    const auto entry = directory.value()->entries.find(name);
    if (entry == directory.value()->entries.end()) {
        changed = earlier || changed_since();
        return Status(kZipNoSuchEntry, "no entry \"" + name + "\" in " + key);
    }
    if (only_check) return std::string();
    Result<std::string> data =
        ReadZipEntry(fd.get(), identity->size, entry->second, options_.max_entry_size);
    if (!data.ok()) changed = earlier || changed_since();
    return data;
}

bool ZipArchiveCache::TryAgain(const Status& failure, bool changed, int attempt) const {
    if (attempt >= options_.attempts) return false;
    // A write within the file system's timestamp tick leaves the identity as it was: a damaged
    // read is tried a few times even so.
    return changed || (failure.code() == kZipDamaged && attempt < kDamagedAttempts);
}

Result<std::string> ZipArchiveCache::ReadEntry(const std::filesystem::path& archive,
                                               const std::string& name) {
    // A save appending to the archive overwrites its old directory with the new entries and then
    // writes the new directory: a read in between that the kept directory cannot answer fails,
    // and succeeds once the save is done. Only the failures of a file that changed meanwhile, or
    // of a directory that does not hold together, are tried again.
    const std::string key = archive.string();
    for (int attempt = 1;; ++attempt) {
        bool changed = false;
        Result<std::string> data = TryRead(key, name, /*only_check=*/false, changed);
        if (data.ok() || !TryAgain(data.status(), changed, attempt)) return data;
        std::this_thread::sleep_for(options_.retry_pause);
    }
}

Result<bool> ZipArchiveCache::HasEntry(const std::filesystem::path& archive,
                                       const std::string& name) {
    const std::string key = archive.string();
    for (int attempt = 1;; ++attempt) {
        bool changed = false;
        const Result<std::string> found = TryRead(key, name, /*only_check=*/true, changed);
        if (found.ok()) return true;
        if (!TryAgain(found.status(), changed, attempt)) {
            if (found.status().code() == kZipNoSuchEntry) return false;
            return found.status();
        }
        std::this_thread::sleep_for(options_.retry_pause);
    }
}

std::uint64_t ZipArchiveCache::directory_reads() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return directory_reads_;
}
