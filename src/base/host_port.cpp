/*
 * Splits and joins the host and port of a URL authority, taking a bracketed IPv6 host whole and
 * otherwise splitting at the last colon.
 */
#include "base/host_port.h"

std::optional<HostPort> SplitHostPort(std::string_view authority) {
    HostPort address;
    std::string_view rest;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // The brackets are dropped, and whatever follows "]" must be empty or a port.
        address.host = authority.substr(1, close - 1);
        rest = authority.substr(close + 1);
    } else {
        // Without a colon the whole authority is the host. "a.b:8080" gives host "a.b" and port
        // "8080"; "a:b:c" gives port "c", which fails as not digits.
        const std::size_t colon = authority.rfind(':');
        address.host = authority.substr(0, colon);
        if (colon != std::string_view::npos) rest = authority.substr(colon);
    }
    if (address.host.empty()) return std::nullopt;
    if (!rest.empty()) {
        if (!rest.starts_with(':')) return std::nullopt;
        address.port = rest.substr(1);
        if (address.port.empty() ||
            address.port.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
    }
    return address;
}

std::string_view AuthorityOf(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
    return url.substr(0, url.find('/'));
}

std::string JoinHostPort(const HostPort& address) {
    // A colon in the host marks an IPv6 address, which needs brackets to keep its colons apart
    // from the port's.
    std::string text =
        address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
    if (!address.port.empty()) text += ":" + address.port;
    return text;
}
