#pragma once

// Whole-buffer reads and writes, and files that appear only once complete. Each returns false on
// any failure, with errno set by the failing call.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

// Writes all of `bytes` at the descriptor's position, going on after short writes and
// interruptions.
bool WriteAll(int fd, std::string_view bytes);
// Reads or writes exactly `size` bytes at `offset`, leaving the descriptor's position alone.
bool ReadExactly(int fd, void* buffer, std::size_t size, std::uint64_t offset);
bool WriteExactly(int fd, const void* buffer, std::size_t size, std::uint64_t offset);
// fsync() of the folder itself, so that the names in it (not only the files' data) survive a
// crash.
bool SyncFolder(const std::filesystem::path& folder);

// A file written under a temporary name beside its final one and renamed over it only when
// complete, so that a full disk, a failed transfer or a crash never leaves a cut file under the
// final name. The temporary file goes when the object does, unless it was committed.
class AtomicFile {
  public:
    // `temporary` names the file written into; when empty, a fresh hidden name in the final
    // file's folder is chosen. A fixed temporary name is replaced if present (it is what an
    // interrupted run of the same writer left); a link of that name is never followed.
    explicit AtomicFile(std::filesystem::path final_path, std::filesystem::path temporary = {},
                        mode_t mode = 0666);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file. False when it cannot be created.
    bool Open();
    bool Append(std::string_view bytes) { return WriteAll(fd_.get(), bytes); }
    // Closes the temporary file (with `sync`, after its data reached the disk) and renames it
    // over the final name. False, and the temporary file gone, when any step fails.
    bool Commit(bool sync = false);

    const std::filesystem::path& temporary() const { return temporary_; }

  private:
    std::filesystem::path final_path_;
    std::filesystem::path temporary_;
    mode_t mode_;
    UniqueFd fd_;
    bool created_ = false;
};

// Writes `bytes` as the whole content of `path` through an AtomicFile with a fresh temporary
// name; with `sync`, the data reaches the disk before the rename.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         mode_t mode = 0666, bool sync = false);
