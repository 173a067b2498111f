#include "viewer/zip_entry_reader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "base/unique_fd.h"
#include "dz_ez32/zip_layout.h"

Result<ZipDirectory> ReadZipDirectory(int fd, std::uint64_t file_size) {
    Result<ZipCentralDirectory> read = ReadZipCentralDirectory(fd, file_size);
    if (!read.ok()) return read.status();
    ZipCentralDirectory directory = std::move(read).value();
    ZipDirectory result;
    result.entries.reserve(directory.entries.size());
    for (ZipCentralEntry& entry : directory.entries) {
        result.entries.insert_or_assign(std::move(entry.name), entry.location);
    }
    return result;
}

namespace {

// How often a damaged read of a file that seems unchanged is tried.
constexpr int kDamagedAttempts = 5;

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
