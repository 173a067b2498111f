#pragma once

// Fetches a resource that the browser's cache does not hold into a document's resource folder.

#include <filesystem>
#include <string>

class ResourceDownloader {
  public:
    virtual ~ResourceDownloader() = default;

    // Stores the resource at the absolute `url` as a file in `folder`, which must exist, and
    // returns the file's name there, which the caller writes into the page. Reuses a file already
    // stored under the same name. Returns an empty string when nothing was stored; shows nothing.
    virtual std::string DownloadResource(const std::string& url,
                                         const std::filesystem::path& folder) = 0;
};
