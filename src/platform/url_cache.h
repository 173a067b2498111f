#pragma once

// The resources a document has already loaded, as the browser holds them. Read only; never
// touches the network.

#include <optional>
#include <string>

class UrlCache {
  public:
    virtual ~UrlCache() = default;

    // The bytes of the resource at the absolute `url` exactly as the page loaded them, or nothing
    // when the browser does not hold it.
    virtual std::optional<std::string> CachedContent(const std::string& url) = 0;
};
