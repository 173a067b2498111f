/*
 * Positional I/O loops and little-endian field codecs shared by the archive and journal code.
 * ReadExactly and WriteExactly use pread and pwrite, so the descriptor's own offset never moves,
 * and they repeat after partial transfers and EINTR until the whole buffer is done. SyncFolder
 * makes directory-entry changes durable, and the Load and Append helpers read and build record
 * fields byte by byte.
 */
#include "dz_ez32/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "dz_ez32/unique_fd.h"

bool ReadExactly(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t got = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // A zero return means end of file came before size bytes arrived; pread sets no errno
            // then, so EIO gives the caller one to report.
            if (got == 0) errno = EIO;  // the file is shorter than its records say
            return false;
        }
        out += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

bool WriteExactly(int fd, const void* buffer, std::size_t size, std::uint64_t offset) {
    const auto* in = static_cast<const unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t put = ::pwrite(fd, in, size, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        in += put;
        size -= static_cast<std::size_t>(put);
        offset += static_cast<std::uint64_t>(put);
    }
    return true;
}

bool SyncFolder(const std::filesystem::path& folder) {
    // O_DIRECTORY makes the open fail when the path is not a folder.
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

std::uint16_t LoadLe16(const unsigned char* p) {
    // Bytes 0x34, 0x12 give 0x1234, whatever the host's own byte order.
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t LoadLe32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t LoadLe64(const unsigned char* p) {
    return static_cast<std::uint64_t>(LoadLe32(p)) |
           (static_cast<std::uint64_t>(LoadLe32(p + 4)) << 32);
}

void AppendLe16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>(value >> 8));
}

void AppendLe32(std::string& out, std::uint32_t value) {
    AppendLe16(out, static_cast<std::uint16_t>(value & 0xffff));
    AppendLe16(out, static_cast<std::uint16_t>(value >> 16));
}

void AppendLe64(std::string& out, std::uint64_t value) {
    AppendLe32(out, static_cast<std::uint32_t>(value & 0xffffffffu));
    AppendLe32(out, static_cast<std::uint32_t>(value >> 32));
}
