// Reads arbitrary bytes as the candidate list of a responsive image. Whatever the bytes, every
// candidate must be a piece of the value, in order, with a URL that holds no blank and does not
// end in a comma, and the list written back must read as the same list.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "links/srcset.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view value(reinterpret_cast<const char*>(data), size);
    const std::vector<SrcsetCandidate> candidates = ParseSrcset(value);
    const char* last_end = value.data();
    std::vector<std::pair<std::string, std::string>> written;
    for (const SrcsetCandidate& candidate : candidates) {
        Check(!candidate.url.empty());
        Check(candidate.url.data() >= last_end);
        Check(candidate.url.find_first_of(" \t\n\f\r") == std::string_view::npos);
        Check(candidate.url.front() != ',' && candidate.url.back() != ',');
        last_end = candidate.url.data() + candidate.url.size();
        if (!candidate.descriptors.empty()) {
            Check(candidate.descriptors.data() >= last_end);
            last_end = candidate.descriptors.data() + candidate.descriptors.size();
        }
        Check(last_end <= value.data() + value.size());
        written.emplace_back(candidate.url, candidate.descriptors);
    }
    const std::string again = FormatSrcset(written);
    std::vector<std::pair<std::string, std::string>> reread;
    for (const SrcsetCandidate& candidate : ParseSrcset(again)) {
        reread.emplace_back(candidate.url, candidate.descriptors);
    }
    Check(reread == written);
    return 0;
}
