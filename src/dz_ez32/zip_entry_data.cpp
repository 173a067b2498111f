/*
 * Reads one ZIP entry wholly into memory and verifies it. The flags, method and both sizes are
 * checked before anything is allocated. The local header is then read to find where the data
 * starts, and the packed bytes are read in one piece. Stored data is taken as it is, while
 * deflated data is inflated into a buffer of exactly the recorded size. The CRC-32 of the result
 * must match the recorded one. Every failure returns a Status and never partial data.
 */
#include "dz_ez32/zip_entry_data.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "base/file_io.h"
#include "dz_ez32/little_endian.h"

namespace {

constexpr std::uint16_t kEncryptedFlag = 0x0001;

}  // namespace

Result<std::string> ReadZipEntry(int fd, std::uint64_t file_size, const ZipEntryLocation& location,
                                 std::uint64_t max_size) {
    if ((location.flags & kEncryptedFlag) != 0) return DamagedZip("encrypted entry");
    if (location.method != 0 && location.method != 8) {
        return DamagedZip("compression method " + std::to_string(location.method));
    }
    if (location.size > max_size || location.compressed_size > max_size) {
        return Status(kZipTooLarge, "entry of " + std::to_string(location.size) + " bytes");
    }
    unsigned char local[kZipLocalSize];
    if (location.local_header_offset > file_size ||
        file_size - location.local_header_offset < kZipLocalSize ||
        !ReadExactly(fd, local, sizeof local, location.local_header_offset) ||
        LoadLe32(local) != kZipLocalSignature) {
        return DamagedZip("bad local header");
    }
    // The data follows the local header's own name and extra field, whose lengths (at 26 and 28)
    // need not equal the central record's; e.g. offset 1000, a 9-byte name and no extra field put
    // the data at 1039.
    const std::uint64_t data_at =
        location.local_header_offset + kZipLocalSize + LoadLe16(local + 26) + LoadLe16(local + 28);
    if (data_at > file_size || file_size - data_at < location.compressed_size) {
        return DamagedZip("entry data beyond the end of the file");
    }
    std::string packed(location.compressed_size, '\0');
    if (!ReadExactly(fd, packed.data(), packed.size(), data_at)) {
        return Status(kZipUnreadable,
                      std::string("cannot read the archive: ") + std::strerror(errno));
    }
    std::string data;
    if (location.method == 0) {
        if (location.size != location.compressed_size)
            return DamagedZip("stored entry sizes differ");
        data = std::move(packed);
    } else {
        data.assign(location.size, '\0');
        z_stream stream{};
        // A negative window size makes zlib read raw deflate data, with no zlib header or trailer,
        // which is how ZIP stores it.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return DamagedZip("cannot start inflating");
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
            // Output landing in the spare byte means the stream holds more than the recorded size;
            // with a size of 10, once 10 bytes are out, the next round offers only that byte.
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
        // Refuses both a stream that never ends and one that ends short of the recorded size.
        if (result != Z_STREAM_END || out_at != data.size()) return DamagedZip("bad deflated data");
    }
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib's crc32 takes a uInt length, so the checksum runs over pieces of at most that many
    // bytes, each continuing from the previous value.
    for (std::size_t at = 0; at < data.size();) {
        const std::size_t piece =
            std::min<std::size_t>(data.size() - at, std::numeric_limits<uInt>::max());
        crc =
            crc32(crc, reinterpret_cast<const Bytef*>(data.data() + at), static_cast<uInt>(piece));
        at += piece;
    }
    if (crc != location.crc) return DamagedZip("CRC mismatch");
    return data;
}
