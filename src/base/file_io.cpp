#include "base/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool ReadExactly(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t got = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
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
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

AtomicFile::AtomicFile(std::filesystem::path final_path, std::filesystem::path temporary,
                       mode_t mode)
    : final_path_(std::move(final_path)), temporary_(std::move(temporary)), mode_(mode) {}

AtomicFile::~AtomicFile() {
    if (created_) {
        fd_.Close();
        ::unlink(temporary_.c_str());
    }
}

bool AtomicFile::Open() {
    if (!temporary_.empty()) {
        fd_.Reset(::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                         mode_));
    } else {
        // Hidden beside the final file, so that the rename stays within one file system; a name
        // that a crashed run may have left is skipped. The same few names serve every file of a
        // process: a name the folder has just let go is found at once, where a new one would be
        // looked for in the whole folder (thousands of resources).
        const std::filesystem::path folder = final_path_.parent_path();
        const std::string stem = ".kestrune-part-" + std::to_string(::getpid()) + "-";
        for (int attempt = 0; attempt < 100 && !fd_.valid(); ++attempt) {
            temporary_ = folder / (stem + std::to_string(attempt));
            fd_.Reset(::open(temporary_.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode_));
            if (!fd_.valid() && errno != EEXIST) break;
        }
    }
    created_ = fd_.valid();
    return created_;
}

bool AtomicFile::Commit(bool sync) {
    if (!created_) return false;
    const bool synced = !sync || ::fsync(fd_.get()) == 0;
    if (!fd_.Close() || !synced || ::rename(temporary_.c_str(), final_path_.c_str()) != 0) {
        return false;  // the destructor removes the temporary file
    }
    created_ = false;
    return true;
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                         bool sync) {
    AtomicFile file(path, {}, mode);
    return file.Open() && file.Append(bytes) && file.Commit(sync);
}
