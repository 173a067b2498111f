/*
 * Keeps each URL's first reason in the order first noted, and words the save's time and size
 * limits for the user.
 */
#include "links/missing_resources.h"

#include <utility>

void MissingResources::Note(const std::string& url, std::string reason) {
    // The insert fails for a URL seen before, so a repeat changes nothing.
    if (!noted_.insert(url).second) return;
    list_.push_back(MissingResource{url, std::move(reason)});
}

namespace missing_reason {

std::string TimeLimit(long long seconds) {
    return "the save's time limit (" + std::to_string(seconds) + " s) ran out";
}

std::string SizeLimit(long long bytes) {
    constexpr long long kMegabyte = 1024 * 1024;
    // A limit of 3000000 bytes is not whole megabytes and is named in bytes; 268435456 gives "256
    // MB".
    if (bytes % kMegabyte != 0) return "larger than the " + std::to_string(bytes) + " byte limit";
    return "larger than the " + std::to_string(bytes / kMegabyte) + " MB limit";
}

}  // namespace missing_reason
