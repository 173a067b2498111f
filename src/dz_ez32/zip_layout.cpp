/*
 * Finds and decodes a ZIP archive's central directory by working inward from the end of the file.
 * FindZipEndRecord searches the file's tail for the classic end record. LocateZipCentralDirectory
 * follows an optional ZIP64 locator to the ZIP64 end record, then works out where the directory
 * lies and how many bytes precede the archive proper. ReadZipCentralRecords checks each record,
 * applies its ZIP64 extra field and shifts its offset by those front bytes. ReadArchiveLayout
 * accepts only archives laid out exactly as their end records say, and AddZip64EndRecordsIfNeeded
 * rewrites such an archive's tail to carry ZIP64 end records.
 */
#include "dz_ez32/zip_layout.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/file_io.h"
#include "dz_ez32/little_endian.h"

namespace {

constexpr std::size_t kMaxCommentSize = 0xffff;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
// A record's 32-bit size or offset of this value is in its ZIP64 extra field.
constexpr std::uint32_t kInZip64Extra = 0xffffffffu;

std::optional<std::uint64_t> FileSize(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

// Builds the message from errno, so it must be called right after the failing read, before
// anything else can change errno.
Status Unreadable() {
    return Status(kZipUnreadable, std::string("cannot read the archive: ") + std::strerror(errno));
}

const unsigned char* Bytes(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// Why no whole central-directory record begins at `at` of `directory`, or nullptr when one does
// (its size then in `size`).
const char* CentralRecordAt(const std::string& directory, std::size_t at, std::size_t& size) {
    // Callers keep `at` within the directory (each earlier record was checked to fit), so this
    // subtraction cannot wrap.
    if (directory.size() - at < kZipCentralSize) return "central directory cut short";
    const unsigned char* p = Bytes(directory) + at;
    if (LoadLe32(p) != kZipCentralSignature) return "bad central directory record";
    // The name, extra field and comment lengths sit at 28, 30 and 32; e.g. a 10-byte name, a
    // 20-byte extra field and no comment make a 76-byte record.
    size = kZipCentralSize + LoadLe16(p + 28) + LoadLe16(p + 30) + LoadLe16(p + 32);
    if (directory.size() - at < size) return "central directory cut short";
    return nullptr;
}

// Replaces the fields of `location` that its record marks as "in the ZIP64 extra field".
bool ApplyZip64Extra(const unsigned char* extra, std::size_t extra_size, bool size_in_extra,
                     bool compressed_in_extra, bool offset_in_extra, ZipEntryLocation& location) {
    std::size_t at = 0;
    // Each block is a 2-byte id, a 2-byte length and that many bytes; a block running past the
    // field makes the whole record bad.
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
            // Only the marked fields appear in the ZIP64 block, in this fixed order; with size and
            // offset marked, the first 8 bytes are the size and the next 8 the offset, and the
            // compressed size keeps its 32-bit value.
            return (!size_in_extra || take(location.size)) &&
                   (!compressed_in_extra || take(location.compressed_size)) &&
                   (!offset_in_extra || take(location.local_header_offset));
        }
        at += 4 + size;
    }
    return !size_in_extra && !compressed_in_extra && !offset_in_extra;
}

}  // namespace

Status DamagedZip(const std::string& what) {
    return Status(kZipDamaged, "damaged ZIP archive: " + what);
}

std::optional<ZipEndRecord> FindZipEndRecord(int fd, std::uint64_t file_size) {
    if (file_size < kZipEndSize) return std::nullopt;
    // A comment is at most 65,535 bytes, so the record starts within the last kZipEndSize + 65,535
    // bytes; e.g. a 100-byte file is read whole and the search starts at offset 78, the last place
    // a 22-byte record fits.
    const std::uint64_t tail_size =
        std::min<std::uint64_t>(file_size, kZipEndSize + kMaxCommentSize);
    std::string tail(tail_size, '\0');
    if (!ReadExactly(fd, tail.data(), tail.size(), file_size - tail_size)) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(tail.data());
    // Searching backward returns the candidate nearest the end. Requiring its comment to reach
    // exactly to the end of the file passes over signature bytes that merely occur in data or a
    // comment, unless their length field happens to match.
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

Result<ZipDirectoryPlace> LocateZipCentralDirectory(int fd, std::uint64_t file_size) {
    const std::optional<ZipEndRecord> end = FindZipEndRecord(fd, file_size);
    if (!end) return DamagedZip("no end of central directory record");
    if (end->disk != 0 || end->central_dir_disk != 0) return DamagedZip("spans several disks");
    ZipDirectoryPlace place;
    place.file_size = file_size;
    place.entries = end->entries;
    place.size = end->central_dir_size;
    place.end_records_agree = end->entries_on_disk == end->entries;
    std::uint64_t recorded_offset = end->central_dir_offset;
    std::uint64_t directory_end = end->position;

    // A ZIP64 locator, when present, sits right before the classic end record and points at the
    // ZIP64 end record, whose 64-bit count, size and offset replace the classic ones.
    if (end->position >= kZip64LocatorSize) {
        const std::uint64_t locator_at = end->position - kZip64LocatorSize;
        unsigned char locator[kZip64LocatorSize];
        if (!ReadExactly(fd, locator, sizeof locator, locator_at)) return Unreadable();
        if (LoadLe32(locator) == kZip64LocatorSignature) {
            const std::uint64_t record_at = LoadLe64(locator + 8);
            unsigned char record[kZip64EndSize];
            // The ZIP64 end record must lie wholly before the locator; the checks are ordered so
            // that no subtraction wraps.
            if (locator_at < kZip64EndSize || record_at > locator_at - kZip64EndSize ||
                !ReadExactly(fd, record, sizeof record, record_at) ||
                LoadLe32(record) != kZip64EndSignature) {
                return DamagedZip("bad ZIP64 end record");
            }
            place.entries = LoadLe64(record + 32);
            place.size = LoadLe64(record + 40);
            recorded_offset = LoadLe64(record + 48);
            // The directory then ends where the ZIP64 end record begins, not at the classic end
            // record.
            directory_end = record_at;
            place.end_records_agree = place.end_records_agree && LoadLe32(locator + 4) == 0 &&
                                      LoadLe32(record + 16) == 0 && LoadLe32(record + 20) == 0 &&
                                      LoadLe64(record + 24) == place.entries;
        }
    }
    // Archives with data in front (self-extracting ones) have their offsets shifted by it.
    if (place.size > directory_end) return DamagedZip("central directory larger than the file");
    place.start = directory_end - place.size;
    if (recorded_offset > place.start) return DamagedZip("central directory out of place");
    // E.g. a 200-byte directory ending at 1000 starts at 800; if the end record says 700, then 100
    // bytes precede the archive and every recorded offset is 100 short.
    place.front_data = place.start - recorded_offset;
    return place;
}

Result<ZipCentralDirectory> ReadZipCentralRecords(int fd, const ZipDirectoryPlace& place) {
    // `place` may come from any caller, so the checks are repeated here to keep the read and the
    // offset arithmetic below within the file.
    if (place.start > place.file_size || place.size > place.file_size - place.start) {
        return DamagedZip("central directory larger than the file");
    }
    if (place.front_data > place.start) return DamagedZip("central directory out of place");
    // Every record takes its fixed part at least: the count cannot make us allocate more.
    if (place.entries > place.size / kZipCentralSize) {
        return DamagedZip("entry count beyond the directory");
    }
    std::string directory(place.size, '\0');
    if (!ReadExactly(fd, directory.data(), directory.size(), place.start)) return Unreadable();

    ZipCentralDirectory result;
    result.place = place;
    result.entries.reserve(place.entries);
    const std::uint64_t recorded_start = place.start - place.front_data;
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < place.entries; ++i) {
        std::size_t record_size = 0;
        if (const char* problem = CentralRecordAt(directory, at, record_size)) {
            return DamagedZip(problem);
        }
        const unsigned char* p = Bytes(directory) + at;
        const std::size_t name_size = LoadLe16(p + 28);
        const std::size_t extra_size = LoadLe16(p + 30);
        ZipCentralEntry entry;
        ZipEntryLocation& location = entry.location;
        location.flags = LoadLe16(p + 8);
        location.method = LoadLe16(p + 10);
        entry.dos_time = LoadLe16(p + 12);
        entry.dos_date = LoadLe16(p + 14);
        location.crc = LoadLe32(p + 16);
        // These are 32-bit values first; any that are all ones are replaced from the ZIP64 extra
        // field that follows the name.
        location.compressed_size = LoadLe32(p + 20);
        location.size = LoadLe32(p + 24);
        location.local_header_offset = LoadLe32(p + 42);
        if (!ApplyZip64Extra(p + kZipCentralSize + name_size, extra_size,
                             location.size == kInZip64Extra,
                             location.compressed_size == kInZip64Extra,
                             location.local_header_offset == kInZip64Extra, location)) {
            return DamagedZip("bad ZIP64 extra field");
        }
        // A local header must begin before the directory; with the directory recorded at 700, an
        // entry recorded at 750 is refused.
        if (location.local_header_offset > recorded_start) {
            return DamagedZip("entry beyond the central directory");
        }
        location.local_header_offset += place.front_data;
        entry.name.assign(directory, at + kZipCentralSize, name_size);
        result.entries.push_back(std::move(entry));
        at += record_size;
    }
    // Once the count is met, bytes left within the directory's recorded size are reported as
    // trailing rather than refused.
    result.trailing_bytes = at != directory.size();
    return result;
}

Result<ZipCentralDirectory> ReadZipCentralDirectory(int fd, std::uint64_t file_size) {
    const Result<ZipDirectoryPlace> place = LocateZipCentralDirectory(fd, file_size);
    if (!place.ok()) return place.status();
    return ReadZipCentralRecords(fd, place.value());
}

std::optional<ArchiveLayout> ReadArchiveLayout(int fd) {
    const auto file_size = FileSize(fd);
    if (!file_size) return std::nullopt;
    Result<ZipCentralDirectory> read = ReadZipCentralDirectory(fd, *file_size);
    if (!read.ok()) return std::nullopt;
    ZipCentralDirectory directory = std::move(read).value();
    // Appending overwrites the directory where the end records say it begins: anything else in
    // the file would be lost or misplaced.
    const ZipDirectoryPlace& place = directory.place;
    if (!place.end_records_agree || place.front_data != 0 || directory.trailing_bytes) {
        return std::nullopt;
    }
    ArchiveLayout layout;
    layout.file_size = *file_size;
    layout.central_dir_start = place.start;
    layout.central_dir_size = place.size;
    layout.entry_count = place.entries;
    layout.names.reserve(directory.entries.size());
    for (ZipCentralEntry& entry : directory.entries) layout.names.push_back(std::move(entry.name));
    return layout;
}

bool AddZip64EndRecordsIfNeeded(int fd) {
    const auto file_size = FileSize(fd);
    if (!file_size) return false;
    const auto end = FindZipEndRecord(fd, *file_size);
    if (!end) return false;
    // The locator's place is fixed at 20 bytes before the end record, so its 4-byte signature
    // there is enough to tell.
    if (end->position >= kZip64LocatorSize) {
        unsigned char signature[4];
        if (!ReadExactly(fd, signature, sizeof signature, end->position - kZip64LocatorSize)) {
            return false;
        }
        if (LoadLe32(signature) == kZip64LocatorSignature) return true;  // already there
    }
    // The new records go where the end record is, so the directory must end right there; a
    // 200-byte directory recorded at 800 needs the end record at 1000.
    if (end->central_dir_offset == 0xffffffffu || end->position < end->central_dir_size ||
        end->position - end->central_dir_size != end->central_dir_offset) {
        return false;  // offsets beyond 4 GiB come with their own ZIP64 records
    }

    // The 16-bit count may have been cut or capped: count the central directory itself.
    std::string directory(end->central_dir_size, '\0');
    if (!ReadExactly(fd, directory.data(), directory.size(), end->central_dir_offset)) {
        return false;
    }
    std::uint64_t entries = 0;
    // Counts records until the directory's bytes are used up; any record cut short or lacking its
    // signature leaves the file untouched.
    for (std::size_t at = 0, record_size = 0; at < directory.size(); at += record_size, ++entries) {
        if (CentralRecordAt(directory, at, record_size) != nullptr) return false;
    }
    // Up to 65,534 entries fit the classic 16-bit counts, so the file stays as it is; 0xffff is
    // the count that defers to ZIP64.
    if (entries < 0xffff) return true;

    std::string records;
    // The ZIP64 end record takes the old end record's place, followed by the locator and a new end
    // record, so the file grows by 56 + 20 = 76 bytes.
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
    // The comment is carried over unchanged, so the new end record still reaches exactly to the
    // file's end, as FindZipEndRecord requires.
    AppendLe16(records, static_cast<std::uint16_t>(end->comment.size()));
    records += end->comment;
    return WriteExactly(fd, records.data(), records.size(), zip64_end);
}
