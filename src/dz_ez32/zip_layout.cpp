#include "dz_ez32/zip_layout.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/file_io.h"
#include "dz_ez32/little_endian.h"

namespace {

constexpr std::size_t kMaxCommentSize = 0xffff;

std::optional<std::uint64_t> FileSize(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace

std::optional<ZipEndRecord> FindZipEndRecord(int fd, std::uint64_t file_size) {
    if (file_size < kZipEndSize) return std::nullopt;
    const std::uint64_t tail_size =
        std::min<std::uint64_t>(file_size, kZipEndSize + kMaxCommentSize);
    std::string tail(tail_size, '\0');
    if (!ReadExactly(fd, tail.data(), tail.size(), file_size - tail_size)) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(tail.data());
    for (std::size_t at = tail.size() - kZipEndSize + 1; at-- > 0;) {
        const unsigned char* p = bytes + at;
        if (LoadLe32(p) != kZipEndSignature) continue;
        const std::uint16_t comment_size = LoadLe16(p + 20);
        if (at + kZipEndSize + comment_size != tail.size()) continue;
        ZipEndRecord end;
        end.position = file_size - tail_size + at;
        end.disk = LoadLe16(p + 4);
        end.central_dir_disk = LoadLe16(p + 6);
        end.entries_on_disk = LoadLe16(p + 8);
        end.entries = LoadLe16(p + 10);
        end.central_dir_size = LoadLe32(p + 12);
        end.central_dir_offset = LoadLe32(p + 16);
        end.comment.assign(tail, at + kZipEndSize, comment_size);
        return end;
    }
    return std::nullopt;
}

std::optional<ArchiveLayout> ReadArchiveLayout(int fd) {
    const auto file_size = FileSize(fd);
    if (!file_size) return std::nullopt;
    const auto end = FindZipEndRecord(fd, *file_size);
    if (!end || end->disk != 0 || end->central_dir_disk != 0 ||
        end->entries_on_disk != end->entries) {
        return std::nullopt;
    }

    ArchiveLayout layout;
    layout.file_size = *file_size;
    layout.entry_count = end->entries;
    layout.central_dir_size = end->central_dir_size;
    std::uint64_t central_dir_offset = end->central_dir_offset;
    std::uint64_t first_end_record = end->position;

    if (end->position >= kZip64LocatorSize) {
        unsigned char locator[kZip64LocatorSize];
        if (!ReadExactly(fd, locator, sizeof locator, end->position - kZip64LocatorSize)) {
            return std::nullopt;
        }
        if (LoadLe32(locator) == kZip64LocatorSignature) {
            const std::uint64_t zip64_end = LoadLe64(locator + 8);
            unsigned char record[kZip64EndSize];
            if (LoadLe32(locator + 4) != 0 ||
                zip64_end + kZip64EndSize > end->position - kZip64LocatorSize ||
                !ReadExactly(fd, record, sizeof record, zip64_end) ||
                LoadLe32(record) != kZip64EndSignature || LoadLe32(record + 16) != 0 ||
                LoadLe32(record + 20) != 0 || LoadLe64(record + 24) != LoadLe64(record + 32)) {
                return std::nullopt;
            }
            layout.entry_count = LoadLe64(record + 32);
            layout.central_dir_size = LoadLe64(record + 40);
            central_dir_offset = LoadLe64(record + 48);
            first_end_record = zip64_end;
        }
    }

    // The central directory must sit right before the end records, where its offset says.
    if (first_end_record < layout.central_dir_size ||
        first_end_record - layout.central_dir_size != central_dir_offset) {
        return std::nullopt;
    }
    layout.central_dir_start = central_dir_offset;

    std::string directory(layout.central_dir_size, '\0');
    if (!ReadExactly(fd, directory.data(), directory.size(), layout.central_dir_start)) {
        return std::nullopt;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(directory.data());
    std::size_t at = 0;
    layout.names.reserve(layout.entry_count);
    for (std::uint64_t i = 0; i < layout.entry_count; ++i) {
        if (directory.size() - at < kZipCentralSize) return std::nullopt;
        const unsigned char* p = bytes + at;
        if (LoadLe32(p) != kZipCentralSignature) return std::nullopt;
        const std::size_t name_size = LoadLe16(p + 28);
        const std::size_t entry_size =
            kZipCentralSize + name_size + LoadLe16(p + 30) + LoadLe16(p + 32);
        if (directory.size() - at < entry_size) return std::nullopt;
        layout.names.emplace_back(directory, at + kZipCentralSize, name_size);
        at += entry_size;
    }
    if (at != directory.size()) return std::nullopt;
    return layout;
}

bool AddZip64EndRecordsIfNeeded(int fd) {
    const auto file_size = FileSize(fd);
    if (!file_size) return false;
    const auto end = FindZipEndRecord(fd, *file_size);
    if (!end) return false;
    if (end->position >= kZip64LocatorSize) {
        unsigned char signature[4];
        if (!ReadExactly(fd, signature, sizeof signature, end->position - kZip64LocatorSize)) {
            return false;
        }
        if (LoadLe32(signature) == kZip64LocatorSignature) return true;  // already there
    }
    if (end->central_dir_offset == 0xffffffffu || end->position < end->central_dir_size ||
        end->position - end->central_dir_size != end->central_dir_offset) {
        return false;  // offsets beyond 4 GiB come with their own ZIP64 records
    }

    // The 16-bit count may have been cut or capped: count the central directory itself.
    std::string directory(end->central_dir_size, '\0');
    if (!ReadExactly(fd, directory.data(), directory.size(), end->central_dir_offset)) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(directory.data());
    std::uint64_t entries = 0;
    for (std::size_t at = 0; at < directory.size(); ++entries) {
        if (directory.size() - at < kZipCentralSize ||
            LoadLe32(bytes + at) != kZipCentralSignature) {
            return false;
        }
        at += kZipCentralSize + LoadLe16(bytes + at + 28) + LoadLe16(bytes + at + 30) +
              LoadLe16(bytes + at + 32);
    }
    if (entries < 0xffff) return true;

    std::string records;
    const std::uint64_t zip64_end = end->position;
    AppendLe32(records, kZip64EndSignature);
    AppendLe64(records, kZip64EndSize - 12);  // size of the rest of the record
    AppendLe16(records, 45);                  // made by: ZIP 4.5, the version with ZIP64
    AppendLe16(records, 45);                  // needed to extract
    AppendLe32(records, 0);                   // this disk
    AppendLe32(records, 0);                   // disk of the central directory
    AppendLe64(records, entries);
    AppendLe64(records, entries);
    AppendLe64(records, end->central_dir_size);
    AppendLe64(records, end->central_dir_offset);
    AppendLe32(records, kZip64LocatorSignature);
    AppendLe32(records, 0);  // disk of the ZIP64 end record
    AppendLe64(records, zip64_end);
    AppendLe32(records, 1);  // total disks
    AppendLe32(records, kZipEndSignature);
    AppendLe16(records, 0);
    AppendLe16(records, 0);
    AppendLe16(records, 0xffff);  // see the ZIP64 end record
    AppendLe16(records, 0xffff);
    AppendLe32(records, end->central_dir_size);
    AppendLe32(records, end->central_dir_offset);
    AppendLe16(records, static_cast<std::uint16_t>(end->comment.size()));
    records += end->comment;
    return WriteExactly(fd, records.data(), records.size(), zip64_end);
}
