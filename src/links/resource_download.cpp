#include "links/resource_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <utility>

#include "links/file_naming.h"
#include "platform/http_client.h"
#include "platform/user_interface.h"

namespace fs = std::filesystem;

namespace {

// The name rules' lengths, in bytes.
constexpr std::size_t kMaxKeptNameBytes = 240;
constexpr std::size_t kShortenedPrefixBytes = 234;
constexpr std::size_t kMaxExtensionBytes = 4;  // the "." included

// Appended to the final name for the file a transfer writes into. No stored name ends so: ".part"
// is longer than any extension a name keeps.
constexpr char kPartialSuffix[] = ".part";

bool OnlyDots(std::string_view name) { return name.find_first_not_of('.') == std::string::npos; }

// What the name rules promise; checked again before anything touches the disk.
bool StaysInFolder(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

class UniqueFd {
  public:
    UniqueFd() = default;
    ~UniqueFd() { Close(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void Reset(int fd) {
        Close();
        fd_ = fd;
    }
    // Closes the file; false when the system reports that written data may be lost.
    bool Close() {
        if (fd_ < 0) return true;
        const int result = ::close(std::exchange(fd_, -1));
        return result == 0;
    }

  private:
    int fd_ = -1;
};

// Receives a 200 response into "<name>.part" beside the final file and moves it into place only
// when the whole body is there; any other outcome removes it.
class PartialFile final : public HttpResponseReceiver {
  public:
    explicit PartialFile(std::string final_path)
        : final_path_(std::move(final_path)), path_(final_path_ + kPartialSuffix) {}
    ~PartialFile() override {
        if (created_ && !committed_) {
            file_.Close();
            ::unlink(path_.c_str());
        }
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    bool BeginBody(int status_code) override {
        if (status_code != 200) return false;
        // O_NOFOLLOW: a link planted under the partial name must not redirect the write.
        file_.Reset(
            ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
        created_ = file_.valid();
        return created_;
    }

    bool AppendBody(std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t written = ::write(file_.get(), bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    // Moves the complete file into place. False, and nothing stored, when that fails.
    bool Commit() {
        if (!created_ || !file_.Close()) return false;
        committed_ = ::rename(path_.c_str(), final_path_.c_str()) == 0;
        return committed_;
    }

  private:
    const std::string final_path_;
    const std::string path_;
    UniqueFd file_;
    bool created_ = false;
    bool committed_ = false;
};

}  // namespace

std::string LocalResourceName(std::string_view url, const std::string& resource_folder) {
    const std::size_t slash = url.rfind('/');
    const std::string name =
        ReplaceNonNameCharacters(slash == std::string_view::npos ? url : url.substr(slash + 1),
                                 /*keep_dots=*/true);
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos || name.size() - dot > kMaxExtensionBytes || OnlyDots(name)) {
        return TemporaryName(resource_folder);
    }
    if (name.size() <= kMaxKeptNameBytes) return name;

    const std::string temporary = TemporaryName(resource_folder);
    if (temporary.empty()) return {};
    // Lower-casing can lengthen a character, so the prefix is cut again after it.
    std::string prefix = LowerCase(
        std::string_view(name).substr(0, CharacterBoundaryAtOrBefore(name, kShortenedPrefixBytes)));
    prefix.resize(CharacterBoundaryAtOrBefore(prefix, kShortenedPrefixBytes));
    return prefix + temporary + LowerCase(std::string_view(name).substr(dot));
}

HttpResourceDownloader::HttpResourceDownloader(HttpClient& client, UserInterface& ui)
    : client_(client), ui_(ui) {}

std::string HttpResourceDownloader::DownloadResource(const std::string& url,
                                                     const std::string& resource_folder) {
    const ScopedWaitCursor wait_cursor(ui_);
    try {
        return Download(url, resource_folder);
    } catch (const std::exception&) {
        // Out of memory, in practice. The page keeps the resource's URL.
        return {};
    }
}

std::string HttpResourceDownloader::Download(const std::string& url,
                                             const std::string& resource_folder) {
    if (resource_folder.empty()) return {};
    const std::string name = LocalResourceName(url, resource_folder);
    if (!StaysInFolder(name)) return {};
    const std::string path = JoinPath(resource_folder, name);

    // A resource referenced twice under one name is fetched once per resource folder.
    std::error_code error;
    if (fs::is_regular_file(fs::status(path, error))) return path;
    // A folder or a broken link of that name is no resource, and is not to be replaced.
    if (fs::exists(fs::symlink_status(path, error))) return {};

    PartialFile file(path);
    if (!client_.Get(url, file).ok()) return {};
    return file.Commit() ? path : std::string();
}
