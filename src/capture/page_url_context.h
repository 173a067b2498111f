#pragma once

// Sets up the page context of the page about to be saved, from its URL: the site root that
// root-relative links resolve against. The URL must also give its host and port.

#include <cstdint>
#include <optional>
#include <string>

class UrlParser;
struct PageContext;

enum class UrlPart { Host = 0, Path = 1, Port = 2 };

// Takes `url` apart and stores the host or the path in `text`, or the port in `port`, as `part`
// asks. Returns 0 on success, otherwise the URL parser's error code, and then writes nothing.
// Host and path are both checked whatever the part, so a URL whose host or path is 256 bytes or
// longer fails for every part. With a part outside the enumeration it parses, writes nothing,
// and returns 0.
int CrackUrlPart(const UrlParser& parser, const std::string& url, UrlPart part, std::string& text,
                 std::uint16_t& port);

// Returns the page URL up to, not including, the first "/" after "://" (from the start when there
// is no "://"); the whole URL when there is no such "/" or it is the very first character.
std::string SiteRootOf(const std::string& page_url);

// Sets the SiteRoot of `context` for the page at `page_url`, once its path, host and port can be
// read. Returns nothing on success, else the message that fails the save: "Could not detect URL
// path ! Code: ", "... host ...", or "... port ..." followed by the parser's error code, checked
// in that order. SiteRoot is already set when the host or the port fails. InsideScript is not
// touched.
std::optional<std::string> SetUpPageContext(const UrlParser& parser, const std::string& page_url,
                                            PageContext& context);
