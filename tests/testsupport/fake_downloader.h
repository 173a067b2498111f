#pragma once

// A download without a network: stores canned bodies in the resource folder and records every
// call.

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/resource_downloader.h"

class FakeDownloader : public ResourceDownloader {
  public:
    // Records the call. For a URL in `bodies`, writes its body to folder / name and returns the
    // name: the URL's last "/" segment with every character other than letters, digits, "_" and
    // "." replaced by "_", or a temporary name when that leaves nothing (or only "." or "..").
    // Returns an empty string for any other URL, and when the file cannot be written (the folder
    // must exist).
    std::string DownloadResource(const std::string& url,
                                 const std::filesystem::path& folder) override;
    // As DownloadResource; when nothing is stored, the failure is the URL's entry in `failures`,
    // else "download failed".
    DownloadOutcome Fetch(const std::string& url, const std::filesystem::path& folder) override;

    // Records the list and tells `hooks.done` of each URL in order, stored when it has a body.
    void Prefetch(const std::vector<std::string>& urls,
                  const DownloadPrefetchHooks& hooks) override;

    // What the server would answer: absolute URL -> body.
    std::map<std::string, std::string> bodies;
    // Why a URL without a body could not be had: absolute URL -> the reason Fetch gives.
    std::map<std::string, std::string> failures;
    // Every call as (url, folder), in order.
    std::vector<std::pair<std::string, std::filesystem::path>> calls;
    // Every list fetched ahead, in order.
    std::vector<std::vector<std::string>> prefetches;
};
