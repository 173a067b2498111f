#pragma once

// Stores a resource that the browser already holds in a document's resource folder, without
// touching the network.

#include <filesystem>
#include <string>

class UrlCache;

// Returns 1 when `path` names an existing file or folder (a dangling link counts), else 0.
int FileExists(const std::filesystem::path& path);

// The reference (relative to the page folder) under which CopyFromBrowserCache stores the resource
// at `url`: resource_folder + "/" + its last path segment, all lower-cased. Empty when the
// resource folder's name is empty or the file name is not one a saved page can use.
std::string BrowserCacheReference(const std::string& url, const std::string& resource_folder);

// Stores the resource at the absolute `url` as resource_folder + "/" + its last path segment,
// the whole reference lower-cased, in `page_folder`, and returns that reference (relative to
// `page_folder`). Returns it at once when the file is already there; otherwise writes the cached
// bytes. Returns an empty string when the resource folder's name is empty, when the file name is
// empty or not one a saved page can use, when the cache does not hold the resource, or when it
// cannot be written.
// When an empty string is returned and `failure` is given, *failure says which of those it was.
enum class CacheCopyFailure { kNoName, kNotCached, kNotWritten };
std::string CopyFromBrowserCache(UrlCache& cache, const std::string& url,
                                 const std::filesystem::path& page_folder,
                                 const std::string& resource_folder,
                                 CacheCopyFailure* failure = nullptr);
