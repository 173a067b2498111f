/*
 * Saves and restores the archive bytes that an append overwrites. WriteJournal encodes a
 * JournalRecord into a magic-tagged, CRC-checked file beside the archive. DeleteJournal removes
 * that file after the archive is synced, and RollBackInterruptedAppend reads and verifies it and
 * writes the saved tail back. ArchivesWithJournals finds journals by name so that
 * RollBackInterruptedAppendsIn can recover every archive in a folder; all of them use the paths
 * JournalPaths derives from the archive path.
 */
#include "dz_ez32/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/file_io.h"
#include "base/unique_fd.h"
#include "dz_ez32/little_endian.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kJournalSuffix = ".Dz_Ez32-journal";
constexpr std::string_view kPendingSuffix = ".Dz_Ez32-journal.new";

constexpr char kMagic[8] = {'D', 'Z', 'E', 'Z', '3', '2', 'J', '1'};
// The header is the 8 magic bytes then four 64-bit fields (existed flag, original size, restore
// offset, saved length), 40 bytes in all; the saved bytes and a 4-byte CRC32 of everything before
// it follow.
constexpr std::size_t kHeaderSize = sizeof kMagic + 4 * 8;

std::uint32_t Checksum(const std::string& bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
    for (std::size_t done = 0; done < bytes.size();) {
        // zlib's crc32 takes its length as uInt, so large buffers are fed in pieces of at most 1
        // GiB, continuing the same running CRC.
        const uInt chunk = static_cast<uInt>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        crc = crc32(crc, data + done, chunk);
        done += chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

std::string Encode(const JournalRecord& record) {
    std::string out(kMagic, sizeof kMagic);
    AppendLe64(out, record.existed ? 1 : 0);
    AppendLe64(out, record.original_size);
    AppendLe64(out, record.restore_offset);
    AppendLe64(out, record.saved_bytes.size());
    out += record.saved_bytes;
    AppendLe32(out, Checksum(out));
    return out;
}

bool Decode(const std::string& bytes, JournalRecord& record) {
    if (bytes.size() < kHeaderSize + 4 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        return false;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::uint64_t existed = LoadLe64(p + 8);
    record.original_size = LoadLe64(p + 16);
    record.restore_offset = LoadLe64(p + 24);
    const std::uint64_t saved_size = LoadLe64(p + 32);
    // With 22 saved bytes the file is 40 + 22 + 4 = 66 bytes, saved_size must equal 66 - 40 - 4,
    // and restore_offset + 22 must equal original_size; a record failing any check counts as
    // unreadable.
    if (existed > 1 || saved_size != bytes.size() - kHeaderSize - 4 ||
        record.restore_offset + saved_size != record.original_size ||
        LoadLe32(p + bytes.size() - 4) != Checksum(bytes.substr(0, bytes.size() - 4))) {
        return false;
    }
    record.existed = existed == 1;
    record.saved_bytes = bytes.substr(kHeaderSize, saved_size);
    return true;
}

bool ReadWholeFile(const fs::path& path, std::string& bytes) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0) return false;
    // The buffer is sized from fstat, so a file that shrinks before the read fails in ReadExactly.
    bytes.assign(static_cast<std::size_t>(info.st_size), '\0');
    return ReadExactly(fd.get(), bytes.data(), bytes.size(), 0);
}

bool Exists(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

JournalPaths::JournalPaths(const fs::path& archive_path) : archive(archive_path) {
    folder = archive.has_parent_path() ? archive.parent_path() : fs::path(".");
    const std::string name = archive.filename().string();
    // For "dir/a.zip" the journal is "dir/.a.zip.Dz_Ez32-journal" and the pending file has the
    // same name with ".new" added.
    journal = folder / ("." + name + std::string(kJournalSuffix));
    pending = folder / ("." + name + std::string(kPendingSuffix));
}

bool WriteJournal(const JournalPaths& paths, const JournalRecord& record) {
    const std::string bytes = Encode(record);
    // Under a fixed pending name, so that a rollback finds and removes a half-written one.
    AtomicFile file(paths.journal, paths.pending, 0600);
    if (!file.Open() || !file.Append(bytes) || !file.Commit(/*sync=*/true)) return false;
    if (!SyncFolder(paths.folder)) {
        // Without a durable journal the append must not start.
        ::unlink(paths.journal.c_str());
        return false;
    }
    return true;
}

bool DeleteJournal(const JournalPaths& paths) {
    // A journal that is already missing counts as deleted.
    if (::unlink(paths.journal.c_str()) != 0 && errno != ENOENT) return false;
    return SyncFolder(paths.folder);
}

RollbackResult RollBackInterruptedAppend(const JournalPaths& paths) {
    // A journal still under its temporary name was never complete, so the append it was written
    // for never started.
    ::unlink(paths.pending.c_str());
    if (!Exists(paths.journal)) return RollbackResult::kNothingToDo;

    std::string bytes;
    JournalRecord record;
    if (!ReadWholeFile(paths.journal, bytes) || !Decode(bytes, record)) {
        return RollbackResult::kFailed;
    }

    if (!record.existed) {
        // The append created the archive, so removing it restores the earlier state; a file
        // already gone is accepted.
        if (::unlink(paths.archive.c_str()) != 0 && errno != ENOENT) {
            return RollbackResult::kFailed;
        }
    } else {
        const UniqueFd fd(::open(paths.archive.c_str(), O_RDWR | O_CLOEXEC));
        if (fd.valid()) {
            struct stat info {};
            if (::fstat(fd.get(), &info) != 0 ||
                static_cast<std::uint64_t>(info.st_size) < record.restore_offset) {
                return RollbackResult::kFailed;
            }
            // Writing back the saved tail, cutting to the old length and syncing give the same
            // file if run again, so a crash before the journal is deleted can be followed by
            // another rollback.
            if (!WriteExactly(fd.get(), record.saved_bytes.data(), record.saved_bytes.size(),
                              record.restore_offset) ||
                ::ftruncate(fd.get(), static_cast<off_t>(record.original_size)) != 0 ||
                ::fsync(fd.get()) != 0) {
                return RollbackResult::kFailed;
            }
        } else if (errno != ENOENT) {
            return RollbackResult::kFailed;
        }
        // An archive deleted since the crash leaves nothing to restore.
    }
    // The journal goes only after the archive is synced, so a crash before this point leaves it
    // for the next rollback.
    return DeleteJournal(paths) ? RollbackResult::kRolledBack : RollbackResult::kFailed;
}

std::vector<std::string> ArchivesWithJournals(const fs::path& folder) {
    std::vector<std::string> names;
    struct DirCloser {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return names;
    while (const dirent* item = ::readdir(dir.get())) {
        const std::string_view name = item->d_name;
        if (!name.starts_with('.')) continue;
        for (const std::string_view suffix : {kJournalSuffix, kPendingSuffix}) {
            // The length check requires at least one character of archive name between the leading
            // dot and the suffix; a name ending in ".new" matches only the pending suffix.
            if (name.size() > 1 + suffix.size() && name.ends_with(suffix)) {
                names.emplace_back(name.substr(1, name.size() - 1 - suffix.size()));
            }
        }
    }
    std::sort(names.begin(), names.end());
    // An archive with both a journal and a pending file appears once.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::vector<std::string> RollBackInterruptedAppendsIn(const fs::path& folder) {
    std::vector<std::string> failed;
    for (const std::string& name : ArchivesWithJournals(folder)) {
        if (RollBackInterruptedAppend(JournalPaths(folder / name)) == RollbackResult::kFailed) {
            failed.push_back(name);
        }
    }
    return failed;
}
