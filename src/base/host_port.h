#pragma once

// The host and port of a network address as written in a URL ("host:port", "[::1]:port").

#include <optional>
#include <string>
#include <string_view>

struct HostPort {
    std::string host;  // an IPv6 address without its brackets
    std::string port;  // digits only; empty when the address names none
};

// Splits `authority`; nothing when it has no host, or when what follows the host is not ":" and
// a port of digits.
std::optional<HostPort> SplitHostPort(std::string_view authority);

// The authority of `url`: what follows "://" (or the start, without one) up to the next "/".
std::string_view AuthorityOf(std::string_view url);

// "host:port", the host in brackets when it is an IPv6 address; "host" without a port.
std::string JoinHostPort(const HostPort& address);
