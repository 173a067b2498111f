#pragma once

// Fetches a resource that the browser's cache does not hold into a document's resource folder.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// What a download came to.
struct DownloadOutcome {
    std::string name;  // the stored file's name in the folder; empty when nothing was stored
    // When nothing was stored, why, as the user is told ("download failed: HTTP 404"); else empty.
    std::string failure;
};

// Told of each resource a prefetch has fetched ahead (see ResourceDownloader::Prefetch).
struct DownloadPrefetchHooks {
    // Called once for the `index`th URL when its transfer ended: `stored` is true when a Fetch of
    // it will store it (a whole 200 answer came).
    std::function<void(std::size_t index, bool stored)> done;
    // Polled while transfers run: once it says true, the prefetch ends early.
    std::function<bool()> stop;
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

    // Fetches `urls` ahead, several at a time, so that a later Fetch of each is answered at once
    // with the same outcome it would have had. Returns when all have come in or `hooks.stop` said
    // to stop. A downloader that cannot fetch ahead does nothing (and calls no hook): each Fetch
    // then downloads as it comes.
    virtual void Prefetch(const std::vector<std::string>& /*urls*/,
                          const DownloadPrefetchHooks& /*hooks*/) {}
};
