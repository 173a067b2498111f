#pragma once

// Takes an absolute URL apart into host, port and path. For the page URL context only; it does
// not resolve or normalise anything. The real parser is libcurl's.

#include <cstddef>
#include <cstdint>
#include <string>

struct UrlParts {
    std::string host;        // empty for a URL without one, such as file:///tmp/page.html
    std::string path;        // percent-escapes decoded
    std::uint16_t port = 0;  // the scheme's default when none is written; 0 when it has none
};

// A host or path of this many bytes or more cannot be taken.
inline constexpr std::size_t kMaxUrlPartBytes = 256;

class UrlParser {
  public:
    virtual ~UrlParser() = default;

    // Returns 0 and fills `parts`, or the parser's error code (a CURLUcode) when the URL cannot
    // be taken apart, including when its host or its decoded path is kMaxUrlPartBytes long or
    // longer. Any scheme is accepted; `parts` is left untouched on failure.
    virtual int SplitUrl(const std::string& url, UrlParts& parts) const = 0;
};
