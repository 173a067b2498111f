#include "platform/curl/curl_url_parser.h"

#include <curl/curl.h>

#include <memory>

namespace {

struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

struct CurlStringDeleter {
    void operator()(char* text) const { curl_free(text); }
};
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

// Reads one part; a part the URL does not have is an empty string.
CURLUcode GetPart(CURLU* handle, CURLUPart what, unsigned flags, std::string& out) {
    char* raw = nullptr;
    const CURLUcode code = curl_url_get(handle, what, &raw, flags);
    const CurlString text(raw);
    if (code == CURLUE_NO_HOST || code == CURLUE_NO_PORT) {
        out.clear();
        return CURLUE_OK;
    }
    if (code != CURLUE_OK) return code;
    out = text.get();
    return CURLUE_OK;
}

}  // namespace

int CurlUrlParser::SplitUrl(const std::string& url, UrlParts& parts) const {
    const UrlHandle handle(curl_url());
    if (!handle) return CURLUE_OUT_OF_MEMORY;
    // Any scheme, and the path as written: dot segments are the link rules' business.
    CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(),
                                  CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS);
    if (code != CURLUE_OK) return code;

    UrlParts found;
    std::string port;
    if ((code = GetPart(handle.get(), CURLUPART_HOST, 0, found.host)) != CURLUE_OK) return code;
    if ((code = GetPart(handle.get(), CURLUPART_PATH, CURLU_URLDECODE, found.path)) != CURLUE_OK) {
        return code;
    }
    if ((code = GetPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT, port)) != CURLUE_OK) {
        return code;
    }
    if (found.host.size() >= kMaxUrlPartBytes) return CURLUE_BAD_HOSTNAME;
    if (found.path.size() >= kMaxUrlPartBytes) return CURLUE_BAD_PATH;
    // The parser has checked the port: digits only, at most 65535.
    found.port = port.empty() ? 0 : static_cast<std::uint16_t>(std::stoul(port));
    parts = std::move(found);
    return CURLUE_OK;
}
