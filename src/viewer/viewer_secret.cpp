#include "viewer/viewer_secret.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

std::optional<std::string> MakeViewerSecret() {
    unsigned char bytes[16];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string secret;
    for (const unsigned char byte : bytes) {
        secret += kDigits[byte >> 4];
        secret += kDigits[byte & 0xf];
    }
    return secret;
}

bool SecretMatches(std::string_view given, std::string_view secret) {
    if (secret.empty()) return false;
    // Every byte of the secret is compared whatever `given` holds; only its length, which is no
    // secret, shows in the time taken.
    unsigned difference = given.size() == secret.size() ? 0u : 1u;
    for (std::size_t at = 0; at < secret.size(); ++at) {
        const unsigned char left = at < given.size() ? static_cast<unsigned char>(given[at]) : 0u;
        difference |= left ^ static_cast<unsigned char>(secret[at]);
    }
    // Keeps the compiler from ending the loop early.
    volatile unsigned result = difference;
    return result == 0;
}
