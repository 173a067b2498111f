#include "links/cache_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "links/file_naming.h"
#include "platform/file_descriptor.h"
#include "platform/url_cache.h"

namespace {

// Characters a stored resource's name may not hold: they would leave the resource folder, are
// invalid in file names on common platforms, or would be read by a browser as the start of a
// query, a fragment or an escape when the name is written into a page.
constexpr std::string_view kForbiddenNameCharacters = "/\\?#%:*\"<>|";

bool IsUsableName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
        if (kForbiddenNameCharacters.find(c) != std::string_view::npos) return false;
    }
    return true;
}

// A file in the making, removed when the object goes unless it was put in place.
class PartialFile {
  public:
    // Creates a new, empty file in `folder` under a name no other file has.
    explicit PartialFile(const std::string& folder) {
        // A name that a partial file left by a crashed run may hold is skipped.
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            path_ = folder + "/.kestrune-partial-" + std::to_string(::getpid()) + "-" +
                    std::to_string(attempt);
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ < 0) path_.clear();
    }
    ~PartialFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }

    bool WriteAll(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            bytes.remove_prefix(static_cast<size_t>(written));
        }
        return true;
    }

    // Closes the file and gives it its final name, replacing any file of that name. False, and
    // the partial file gone, when either step fails.
    bool PutInPlace(const std::string& path) {
        FileDescriptor fd(fd_);
        fd_ = -1;
        if (!fd.Close()) return false;
        if (std::rename(path_.c_str(), path.c_str()) != 0) return false;
        path_.clear();
        return true;
    }

  private:
    std::string path_;
    int fd_ = -1;
};

// Writes `bytes` to `path` so that the file is either complete or not there at all.
bool WriteWholeFile(const std::string& folder, const std::string& path, std::string_view bytes) {
    PartialFile file(folder);
    return file.IsOpen() && file.WriteAll(bytes) && file.PutInPlace(path);
}

}  // namespace

int FileExists(const std::string& path) {
    if (path.empty()) return 0;
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error)) ? 1 : 0;
}

std::string CopyFromBrowserCache(UrlCache& cache, const std::string& url,
                                 const std::string& resource_folder) {
    if (resource_folder.empty()) return {};  // "/" + name would point at the file system root

    std::string_view name = url;
    name.remove_prefix(name.rfind('/') + 1);  // npos + 1 == 0: no "/" keeps the whole URL
    name.remove_prefix(name.rfind('\\') + 1);

    // Resource files are stored under lower-case names, so that links differing only in letter
    // case share one file.
    const std::string folder = LowerCase(resource_folder);
    const std::string file_name = LowerCase(name);
    if (!IsUsableName(file_name)) return {};
    std::string local_path = folder;
    if (!local_path.ends_with('/')) local_path += '/';
    local_path += file_name;

    if (FileExists(local_path)) return local_path;

    const std::optional<std::string> content = cache.CachedContent(url);
    if (!content) return {};
    if (!WriteWholeFile(folder, local_path, *content)) return {};
    return local_path;
}
