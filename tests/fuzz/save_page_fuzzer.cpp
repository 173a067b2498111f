// Feeds arbitrary bytes through the save of an in-memory document: as its markup, with a cache
// that holds some of the URLs it may name and frames that cannot be reached. Whatever the bytes,
// the save must end, without a crash, and leave the current directory where it was.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "capture/page_save.h"
#include "links/file_naming.h"
#include "platform/curl/curl_url_parser.h"
#include "platform/resource_downloader.h"
#include "platform/url_cache.h"
#include "testsupport/fake_document.h"
#include "testsupport/recording_user_interface.h"
#include "testsupport/scoped_temp_dir.h"

namespace {

class SomeUrlsCache : public UrlCache {
  public:
    std::optional<std::string> CachedContent(const std::string& url) override {
        // Every other URL is cached, so that both the copy and the download are taken.
        if (std::hash<std::string>()(url) % 2 == 0) return std::string("GIF89a");
        return std::nullopt;
    }
};

class NamingDownloader : public ResourceDownloader {
  public:
    std::string DownloadResource(const std::string& url, const std::filesystem::path&) override {
        // Names only; nothing is written, so that long runs do not fill the disk.
        const std::string name = ReplaceNonNameCharacters(url.substr(url.rfind('/') + 1), true);
        return name.empty() || name == "." || name == ".." ? std::string() : name;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScopedTempDir work;
    static const ScopedTempDir elsewhere;
    const ScopedCurrentDirectory in_elsewhere(elsewhere.path());
    static SomeUrlsCache cache;
    static NamingDownloader downloader;
    RecordingUserInterface ui;
    const CurlUrlParser url_parser;
    const CaptureServices services{ui, downloader, url_parser, [](std::chrono::milliseconds) {}};

    // The first byte picks the options and how many frames the page claims to have.
    const std::uint8_t options = size > 0 ? data[0] : 0;
    const std::string html(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                           size > 0 ? size - 1 : 0);
    auto document = FakeDocument::WithHtml("http://host/dir/page.htm", "Fuzzed page", html);
    document->cache = &cache;
    for (int i = 0; i < (options >> 4); ++i) document->frames.push_back(nullptr);
    const bool no_download = (options & 1) != 0;

    const std::string page_file =
        SavePage(std::move(document), work.path(), no_download, "", false, services);
    // A save writes into its folder only.
    if (!std::filesystem::equivalent(std::filesystem::current_path(), elsewhere.path()) ||
        !std::filesystem::is_empty(elsewhere.path())) {
        std::abort();
    }
    if (!page_file.empty()) std::filesystem::remove(work.path() / page_file);
    return 0;
}
