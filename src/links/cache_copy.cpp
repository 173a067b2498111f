#include "links/cache_copy.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "base/file_io.h"
#include "base/unicode.h"
#include "links/file_naming.h"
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

}  // namespace

int FileExists(const std::filesystem::path& path) {
    if (path.empty()) return 0;
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error)) ? 1 : 0;
}

std::string BrowserCacheReference(const std::string& url, const std::string& resource_folder) {
    // "/" + name would point at the file system root
    if (resource_folder.empty()) return {};

    std::string_view name = url;
    name.remove_prefix(name.rfind('/') + 1);  // npos + 1 == 0: no "/" keeps the whole URL
    name.remove_prefix(name.rfind('\\') + 1);

    // Resource files are stored under lower-case names, so that links differing only in letter
    // case share one file.
    const std::string file_name = LowerCase(name);
    if (!IsUsableName(file_name)) return {};
    std::string reference = LowerCase(resource_folder);
    if (!reference.ends_with('/')) reference += '/';
    reference += file_name;
    return reference;
}

std::string CopyFromBrowserCache(UrlCache& cache, const std::string& url,
                                 const std::filesystem::path& page_folder,
                                 const std::string& resource_folder, CacheCopyFailure* failure) {
    const auto failed = [failure](CacheCopyFailure why) {
        if (failure != nullptr) *failure = why;
        return std::string();
    };
    std::string reference = BrowserCacheReference(url, resource_folder);
    if (reference.empty()) return failed(CacheCopyFailure::kNoName);
    const std::filesystem::path path = page_folder / reference;

    if (FileExists(path)) return reference;

    const std::optional<std::string> content = cache.CachedContent(url);
    if (!content) return failed(CacheCopyFailure::kNotCached);
    if (!WriteFileAtomically(path, *content)) return failed(CacheCopyFailure::kNotWritten);
    return reference;
}
