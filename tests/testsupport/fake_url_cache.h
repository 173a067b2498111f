#pragma once

// A browser cache with canned content: answers from a map of URLs and records every lookup.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/url_cache.h"

class FakeUrlCache : public UrlCache {
  public:
    // Records `url`; returns its entry in `contents`, or nothing when it has none.
    std::optional<std::string> CachedContent(const std::string& url) override;

    // What the cache holds: absolute URL -> bytes.
    std::map<std::string, std::string> contents;
    // Every URL looked up, in order.
    std::vector<std::string> lookups;
};
