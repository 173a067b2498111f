/*
 * Builds ZIP archives in memory for tests, writing each header field by hand, with zlib for raw
 * deflate and CRC-32. MakeZip walks the entries once, appending each local header and its data
 * while collecting the matching central record in a separate buffer. It then appends that
 * directory, the ZIP64 end record and locator when asked, and the classic end record. The returned
 * ZipMade gives each part's position in the final bytes with the prefix included, while the
 * offsets written inside the archive leave the prefix out.
 */
#include "viewer/zip_maker.h"

#include <zlib.h>

#include <stdexcept>

namespace {

// Low byte first; Le32 and Le64 write their low half before the high half.
void Le16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
}

void Le32(std::string& out, std::uint32_t value) {
    Le16(out, value & 0xffff);
    Le16(out, value >> 16);
}

void Le64(std::string& out, std::uint64_t value) {
    Le32(out, static_cast<std::uint32_t>(value & 0xffffffffu));
    Le32(out, static_cast<std::uint32_t>(value >> 32));
}

// The all-ones value that tells a reader the real size or offset is in the ZIP64 extra field.
constexpr std::uint32_t kInZip64Extra = 0xffffffffu;

// Negative window bits make zlib write a raw deflate stream with no zlib header or checksum, the
// form ZIP method 8 stores. The buffer is sized by deflateBound so a single Z_FINISH call
// completes, and total_out trims it to the bytes written.
std::string RawDeflate(const std::string& data) {
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace

ZipMade MakeZip(const std::vector<ZipMakerEntry>& entries, const std::string& prefix, bool zip64) {
    ZipMade made;
    std::string archive;
    std::string directory;
    for (const ZipMakerEntry& entry : entries) {
        const std::string packed = entry.deflate ? RawDeflate(entry.data) : entry.data;
        const auto crc =
            static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
                                             static_cast<uInt>(entry.data.size())));
        // Written into the headers without the prefix but recorded with it: with a 777-byte prefix
        // the first entry has offset 0 and is recorded at 777.
        const auto offset = static_cast<std::uint32_t>(archive.size());
        made.local_headers.push_back(prefix.size() + offset);
        const std::uint32_t method = entry.deflate ? 8 : 0;
        // The fields up to the CRC, the same in the local header and the central record.
        std::string common;
        Le16(common, zip64 ? 45 : 20);  // version needed
        Le16(common, 0);                // flags
        Le16(common, method);
        Le16(common, 0x6c2f);  // time: 13:33:30
        Le16(common, 0x5a21);  // date: 2025-01-01
        Le32(common, crc);
        // The local header always keeps 32-bit sizes and no extra field, even in ZIP64 mode.
        std::string local = common;
        Le32(local, static_cast<std::uint32_t>(packed.size()));
        Le32(local, static_cast<std::uint32_t>(entry.data.size()));
        Le16(local, static_cast<std::uint32_t>(entry.name.size()));
        Le16(local, 0);  // extra
        Le32(archive, 0x04034b50);
        archive += local + entry.name + packed;

        std::string extra;
        // Header ID 1 and a 24-byte body: uncompressed size, compressed size, then local header
        // offset, 64 bits each.
        if (zip64) {
            Le16(extra, 0x0001);
            Le16(extra, 24);
            Le64(extra, entry.data.size());
            Le64(extra, packed.size());
            Le64(extra, offset);
        }
        Le32(directory, 0x02014b50);
        Le16(directory, zip64 ? 45 : 20);  // version made by
        directory += common;
        Le32(directory, zip64 ? kInZip64Extra : static_cast<std::uint32_t>(packed.size()));
        Le32(directory, zip64 ? kInZip64Extra : static_cast<std::uint32_t>(entry.data.size()));
        Le16(directory, static_cast<std::uint32_t>(entry.name.size()));
        Le16(directory, static_cast<std::uint32_t>(extra.size()));
        Le16(directory, 0);  // comment
        Le16(directory, 0);  // disk
        Le16(directory, 0);  // internal attributes
        Le32(directory, 0);  // external attributes
        Le32(directory, zip64 ? kInZip64Extra : offset);
        directory += entry.name + extra;
    }
    made.central_directory = prefix.size() + archive.size();
    const auto directory_offset = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    // The ZIP64 end record and its locator sit between the directory and the classic end record.
    if (zip64) {
        const std::uint64_t record_offset = archive.size();
        made.zip64_end_record = prefix.size() + record_offset;
        Le32(archive, 0x06064b50);
        Le64(archive, 44);  // size of the rest of the record
        Le16(archive, 45);  // version made by
        Le16(archive, 45);  // version needed
        Le32(archive, 0);   // this disk
        Le32(archive, 0);   // disk of the directory
        Le64(archive, entries.size());
        Le64(archive, entries.size());
        Le64(archive, directory.size());
        Le64(archive, directory_offset);
        made.zip64_locator = prefix.size() + archive.size();
        Le32(archive, 0x07064b50);
        Le32(archive, 0);  // disk of the ZIP64 end record
        Le64(archive, record_offset);
        Le32(archive, 1);  // total disks
    }
    made.end_record = prefix.size() + archive.size();
    Le32(archive, 0x06054b50);
    Le16(archive, 0);
    Le16(archive, 0);
    Le16(archive, zip64 ? 0xffff : static_cast<std::uint32_t>(entries.size()));
    Le16(archive, zip64 ? 0xffff : static_cast<std::uint32_t>(entries.size()));
    Le32(archive, zip64 ? kInZip64Extra : static_cast<std::uint32_t>(directory.size()));
    Le32(archive, zip64 ? kInZip64Extra : directory_offset);
    // With no archive comment the classic end record is the file's last 22 bytes.
    Le16(archive, 0);
    made.bytes = prefix + archive;
    return made;
}
