#pragma once

// Fetches a resource that the browser's cache does not hold into a document's resource folder.

#include <filesystem>
#include <string>

// What a download came to.
struct DownloadOutcome {
    std::string name;  // the stored file's name in the folder; empty when nothing was stored
    // When nothing was stored, why, as the user is told ("download failed: HTTP 404"); else empty.
    std::string failure;
};

class ResourceDownloader {
  public:
    virtual ~ResourceDownloader() = default;

    // Stores the resource at the absolute `url` as a file in `folder`, which must exist, and
    // returns the file's name there, which the caller writes into the page. Reuses a file already
    // stored under the same name. Returns an empty string when nothing was stored; shows nothing.
    virtual std::string DownloadResource(const std::string& url,
                                         const std::filesystem::path& folder) = 0;

    // The same download, saying why nothing was stored when that is so. A downloader that cannot
    // tell says only that the download failed.
    virtual DownloadOutcome Fetch(const std::string& url, const std::filesystem::path& folder) {
        DownloadOutcome outcome{DownloadResource(url, folder), {}};
        if (outcome.name.empty()) outcome.failure = "download failed";
        return outcome;
    }
};
