#pragma once

// Stores a resource that the browser already holds in a document's resource folder, without
// touching the network.

#include <string>

class UrlCache;

// Returns 1 when `path` names an existing file or folder (a dangling link counts), else 0.
int FileExists(const std::string& path);

// Stores the resource at the absolute `url` as resource_folder + "/" + its last path segment,
// the whole path lower-cased, and returns that path. Returns it at once when the file is already
// there; otherwise writes the cached bytes. Returns an empty string when the name is empty or not
// one a saved page can use, when the cache does not hold the resource, or when it cannot be
// written.
std::string CopyFromBrowserCache(UrlCache& cache, const std::string& url,
                                 const std::string& resource_folder);
