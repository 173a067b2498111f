#pragma once

// The HTTP download of a save: stores a resource that the browser's cache does not hold as a file
// in the document's resource folder, and names that file. It reaches the network only through an
// HttpClient and shows nothing but the wait cursor. Not for the page file or frame pages, whose
// names follow other rules.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client.h"
#include "platform/resource_downloader.h"

class HttpClient;
class UserInterface;

// Returns the name under which the resource at the absolute `url` is stored in `resource_folder`:
// the URL's last segment (after its last "/") with every character other than a letter of any
// script, a digit, "_" or "." replaced by "_". That name stays as it is when its first "." is at
// most four bytes from its end and it is at most 240 bytes long. A longer one becomes its first
// 234 bytes, a temporary name and its extension, all lower-cased. Any other name (no ".", a longer
// extension, an empty name, a name of dots only) is replaced by a temporary name alone: see
// TemporaryName. Returns an empty string when a temporary name is needed and none is free. The
// result never holds "/" or "\", is never "." or "..", and is at most 247 bytes long.
std::string LocalResourceName(std::string_view url, const std::filesystem::path& resource_folder);

class HttpResourceDownloader final : public ResourceDownloader {
  public:
    // Borrows `client` and `ui`, which must outlive the downloader. `max_body_bytes` is the
    // client's size limit, named when a resource breaks it.
    HttpResourceDownloader(HttpClient& client, UserInterface& ui,
                           std::int64_t max_body_bytes = kDownloadLimits.max_body_bytes);
    HttpResourceDownloader(const HttpResourceDownloader&) = delete;
    HttpResourceDownloader& operator=(const HttpResourceDownloader&) = delete;

    // Returns LocalResourceName(url, folder) when that file is stored in `folder`: at once,
    // without any request, when a file of that name is already there; otherwise after one GET of
    // `url` itself that ended in status 200 with its whole body, stored byte for byte. Returns an
    // empty string, and leaves no file behind, when no name is free, something other than a file
    // has the name, the request fails or breaks a limit, the status is anything but 200, or the
    // file cannot be written. The folder must exist. Shows the wait cursor until it returns;
    // never throws.
    std::string DownloadResource(const std::string& url,
                                 const std::filesystem::path& folder) override;
    // The same, and when nothing is stored the reason: "download failed: HTTP 404" for a status
    // other than 200, "larger than the 256 MB limit", "download failed: " and what went wrong
    // with the connection or transfer, or that no name or file could be made.
    DownloadOutcome Fetch(const std::string& url, const std::filesystem::path& folder) override;
    // Fetches ahead through the client's prefetch (HttpClient::Prefetch); a resource counts as
    // stored when a whole 200 answer came.
    void Prefetch(const std::vector<std::string>& urls,
                  const DownloadPrefetchHooks& hooks) override;

  private:
    DownloadOutcome Download(const std::string& url, const std::filesystem::path& folder);

    HttpClient& client_;
    UserInterface& ui_;
    std::int64_t max_body_bytes_;
};
