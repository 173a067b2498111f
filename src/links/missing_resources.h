#pragma once

// What a save could not store: each resource once, by its URL, with the reason in words a user
// understands. A page and its frames note into one record, so that the save can say in one list
// what its copy lacks. It says nothing of values kept as written by choice (fragments, data:) or
// of pictures the user chose not to store.

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

struct MissingResource {
    std::string url;     // the absolute URL that was asked for
    std::string reason;  // why no copy was made, such as "download failed: HTTP 404"

    bool operator==(const MissingResource&) const = default;
};

class MissingResources {
  public:
    // Notes that no copy of `url` could be made, for `reason`. A URL noted before keeps its first
    // reason and its place in the list.
    void Note(const std::string& url, std::string reason);

    // The resources noted, in the order first noted.
    const std::vector<MissingResource>& List() const { return list_; }
    std::size_t Count() const { return list_.size(); }
    bool Empty() const { return list_.empty(); }

  private:
    std::vector<MissingResource> list_;
    std::unordered_set<std::string> noted_;
};

// The reasons the store gives, shared so that every kind of reference says the same.
namespace missing_reason {
inline constexpr const char* kNotCachedNoDownload =
    "not in the browser's cache and downloads are off";
inline constexpr const char* kNotCached = "not in the browser's cache";
inline constexpr const char* kNotWritten = "its copy could not be written to the disk";
inline constexpr const char* kUnusableName = "no file name could be made for it";
// "the save's time limit (300 s) ran out".
std::string TimeLimit(long long seconds);
// "larger than the 256 MB limit", in whole megabytes.
std::string SizeLimit(long long bytes);
}  // namespace missing_reason
