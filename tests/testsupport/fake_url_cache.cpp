/*
 * Looks up `url` in the fake's `contents` map and records each requested URL in order.
 */
#include "testsupport/fake_url_cache.h"

std::optional<std::string> FakeUrlCache::CachedContent(const std::string& url) {
    lookups.push_back(url);
    const auto entry = contents.find(url);
    if (entry == contents.end()) return std::nullopt;
    return entry->second;
}
