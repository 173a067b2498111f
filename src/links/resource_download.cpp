#include "links/resource_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <utility>

#include "base/file_io.h"
#include "base/unicode.h"
#include "links/file_naming.h"
#include "links/missing_resources.h"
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

// Receives a 200 response into "<name>.part" beside the final file and moves it into place only
// when the whole body is there; any other outcome removes it.
class PartialFile final : public HttpResponseReceiver {
  public:
    explicit PartialFile(const std::string& final_path)
        : file_(final_path, final_path + kPartialSuffix) {}

    bool BeginBody(int status_code) override {
        status_code_ = status_code;
        if (status_code != 200) return false;
        if (file_.Open()) return true;
        not_written_ = true;
        return false;
    }
    bool AppendBody(std::string_view bytes) override {
        if (file_.Append(bytes)) return true;
        not_written_ = true;
        return false;
    }
    // Moves the complete file into place. False, and nothing stored, when that fails.
    bool Commit() { return file_.Commit(); }

    // The final response's status; 0 before one came.
    int status_code() const { return status_code_; }
    // True when the body came but could not be written.
    bool not_written() const { return not_written_; }

  private:
    AtomicFile file_;
    int status_code_ = 0;
    bool not_written_ = false;
};

// What the user is told of a transfer that did not complete.
std::string TransferFailure(const Status& status, const PartialFile& file,
                            std::int64_t max_body_bytes) {
    if (file.not_written()) return missing_reason::kNotWritten;
    if (file.status_code() != 0 && file.status_code() != 200) {
        return "download failed: HTTP " + std::to_string(file.status_code());
    }
    switch (status.code()) {
        case kHttpTooLarge:
            return missing_reason::SizeLimit(max_body_bytes);
        case kHttpUnsupportedUrl:
            return "download failed: not an http or https address";
        case kHttpCannotConnect:
            return "download failed: the server could not be reached";
        case kHttpTlsFailed:
            return "download failed: the secure connection could not be made";
        case kHttpTooSlow:
            return "download failed: the server was too slow";
        case kHttpTooManyRedirects:
            return "download failed: too many redirects";
        case kHttpAbandoned:
            return "download failed: the run was stopped";
        default:
            return "download failed: the transfer broke off";
    }
}

}  // namespace

std::string LocalResourceName(std::string_view url, const std::filesystem::path& resource_folder) {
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

HttpResourceDownloader::HttpResourceDownloader(HttpClient& client, UserInterface& ui,
                                               std::int64_t max_body_bytes)
    : client_(client), ui_(ui), max_body_bytes_(max_body_bytes) {}

std::string HttpResourceDownloader::DownloadResource(const std::string& url,
                                                     const fs::path& folder) {
    return Fetch(url, folder).name;
}

DownloadOutcome HttpResourceDownloader::Fetch(const std::string& url, const fs::path& folder) {
    const ScopedWaitCursor wait_cursor(ui_);
    try {
        return Download(url, folder);
    } catch (const std::exception&) {
        // Out of memory, in practice. The page keeps the resource's URL.
        return {.name = {}, .failure = "download failed: out of memory"};
    }
}

void HttpResourceDownloader::Prefetch(const std::vector<std::string>& urls,
                                      const DownloadPrefetchHooks& hooks) {
    const ScopedWaitCursor wait_cursor(ui_);
    HttpPrefetchHooks client_hooks{.done = {}, .stop = hooks.stop};
    if (hooks.done) {
        client_hooks.done = [&hooks](std::size_t index, const Status& status, int status_code) {
            hooks.done(index, status.ok() && status_code == 200);
        };
    }
    client_.Prefetch(urls, client_hooks);
}

DownloadOutcome HttpResourceDownloader::Download(const std::string& url, const fs::path& folder) {
    const auto failed = [](std::string why) {
        return DownloadOutcome{.name = {}, .failure = std::move(why)};
    };
    if (folder.empty()) return failed(missing_reason::kUnusableName);
    const std::string name = LocalResourceName(url, folder);
    if (!StaysInFolder(name)) return failed(missing_reason::kUnusableName);
    const std::string path = folder / name;

    // A resource referenced twice under one name is fetched once per resource folder.
    std::error_code error;
    if (fs::is_regular_file(fs::status(path, error))) return {.name = name, .failure = {}};
    // A folder or a broken link of that name is no resource, and is not to be replaced.
    if (fs::exists(fs::symlink_status(path, error))) return failed(missing_reason::kUnusableName);

    PartialFile file(path);
    if (const Status status = client_.Get(url, file); !status.ok()) {
        return failed(TransferFailure(status, file, max_body_bytes_));
    }
    if (!file.Commit()) return failed(missing_reason::kNotWritten);
    return {.name = name, .failure = {}};
}
