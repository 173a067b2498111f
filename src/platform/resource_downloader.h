#pragma once

// Fetches a resource that the browser's cache does not hold into a document's resource folder.

#include <string>

class ResourceDownloader {
  public:
    virtual ~ResourceDownloader() = default;

    // Stores the resource at the absolute `url` as a file in `resource_folder` (relative to the
    // current directory) and returns its path, resource folder + "/" + file name, which the caller
    // writes into the page. Reuses a file already stored under the same name. Returns an empty
    // string when nothing was stored; shows nothing.
    virtual std::string DownloadResource(const std::string& url,
                                         const std::string& resource_folder) = 0;
};
