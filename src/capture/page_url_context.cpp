/*
 * Works out the site root of a page from its URL string and checks, through the URL parser, that
 * the page's path, host and port can each be read. The first parser error becomes the message that
 * fails the save.
 */
#include "capture/page_url_context.h"

#include "links/page_context.h"
#include "platform/url_parser.h"

int CrackUrlPart(const UrlParser& parser, const std::string& url, UrlPart part, std::string& text,
                 std::uint16_t& port) {
    UrlParts parts;
    // A nonzero parser code is handed back as it is, before `text` or `port` is written.
    if (const int code = parser.SplitUrl(url, parts); code != 0) return code;
    switch (part) {
        case UrlPart::Host:
            text = std::move(parts.host);
            break;
        case UrlPart::Path:
            text = std::move(parts.path);
            break;
        case UrlPart::Port:
            port = parts.port;
            break;
    }
    return 0;
}

std::string SiteRootOf(const std::string& page_url) {
    const size_t scheme_end = page_url.find("://");
    const size_t search_from = scheme_end == std::string::npos ? 0 : scheme_end + 3;
    const size_t root_end = page_url.find('/', search_from);
    // root_end can be 0 only when there is no "://" and the URL starts with "/", as in "/x", which
    // is then returned whole.
    if (root_end == std::string::npos || root_end == 0) return page_url;
    return page_url.substr(0, root_end);
}

std::optional<std::string> SetUpPageContext(const UrlParser& parser, const std::string& page_url,
                                            PageContext& context) {
    std::string text;
    std::uint16_t port = 0;

    // What is read into `text` and `port` is thrown away; only whether each part parses counts.
    if (const int code = CrackUrlPart(parser, page_url, UrlPart::Path, text, port); code != 0) {
        return "Could not detect URL path ! Code: " + std::to_string(code);
    }
    context.SiteRoot = SiteRootOf(page_url);
    if (const int code = CrackUrlPart(parser, page_url, UrlPart::Host, text, port); code != 0) {
        return "Could not detect URL host ! Code: " + std::to_string(code);
    }
    if (const int code = CrackUrlPart(parser, page_url, UrlPart::Port, text, port); code != 0) {
        return "Could not detect URL port ! Code: " + std::to_string(code);
    }
    return std::nullopt;
}
