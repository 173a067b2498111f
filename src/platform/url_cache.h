#pragma once

// The resources a document has already loaded, as the browser holds them. Read only; never
// touches the network.

#include <optional>
#include <string>
#include <vector>

class UrlCache {
  public:
    virtual ~UrlCache() = default;

    // The bytes of the resource at the absolute `url` exactly as the page loaded them, or nothing
    // when the browser does not hold it.
    virtual std::optional<std::string> CachedContent(const std::string& url) = 0;

    // CachedContent of each of `urls`, in order. A cache that can ask for several at once (one
    // round of calls, not one round trip each) does so; by default they are asked one by one.
    virtual std::vector<std::optional<std::string>> CachedContents(
        const std::vector<std::string>& urls) {
        std::vector<std::optional<std::string>> contents;
        contents.reserve(urls.size());
        for (const std::string& url : urls) contents.push_back(CachedContent(url));
        return contents;
    }
};
