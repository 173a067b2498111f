#pragma once

// The URL parser over libcurl's curl_url.

#include "platform/url_parser.h"

class CurlUrlParser final : public UrlParser {
  public:
    int SplitUrl(const std::string& url, UrlParts& parts) const override;
};
