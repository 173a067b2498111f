/*
 * Tests ParseSrcset and FormatSrcset. A fixed table covers how a srcset value splits into URLs and
 * descriptors, and a seeded random test checks that candidates are ordered views into the value
 * and survive a round trip through FormatSrcset.
 */
#include "links/srcset.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Candidates = std::vector<std::pair<std::string, std::string>>;

// Copies each candidate's views into strings so results can be compared with EXPECT_EQ and outlive
// the parsed value.
Candidates Parsed(std::string_view value) {
    Candidates candidates;
    for (const SrcsetCandidate& candidate : ParseSrcset(value)) {
        candidates.emplace_back(candidate.url, candidate.descriptors);
    }
    return candidates;
}

// A URL runs up to the next blank, and commas at its end are dropped. So "a.png,b.png" stays one
// URL, while "a.png,," loses both of its commas.
TEST(ParseSrcsetTest, SplitsCandidatesAsBrowsersDo) {
    const struct {
        const char* what;
        std::string value;
        Candidates expected;
    } cases[] = {
        {"empty", "", {}},
        {"blanks and commas only", " , ,\t\n", {}},
        {"one URL", "a.png", {{"a.png", ""}}},
        {"density descriptors", "a.png 1x, b.png 2x", {{"a.png", "1x"}, {"b.png", "2x"}}},
        {"width descriptors over lines",
         "a.png 480w,\n  b.png 800w",
         {{"a.png", "480w"}, {"b.png", "800w"}}},
        {"no blank after the comma", "a.png 1x,b.png 2x", {{"a.png", "1x"}, {"b.png", "2x"}}},
        {"commas ending a URL separate it", "a.png,b.png", {{"a.png,b.png", ""}}},
        {"trailing commas of a URL", "a.png,, b.png 2x", {{"a.png", ""}, {"b.png", "2x"}}},
        {"a comma inside a URL stays",
         "data:image/png;base64,AAA= 2x",
         {{"data:image/png;base64,AAA=", "2x"}}},
        {"several descriptors", "a.png 100w 50h", {{"a.png", "100w 50h"}}},
        {"commas in parentheses",
         "a.png f(1, 2) 2x, b.png",
         {{"a.png", "f(1, 2) 2x"}, {"b.png", ""}}},
        {"an unclosed parenthesis runs to the end",
         "a.png f(1, b.png 2x",
         {{"a.png", "f(1, b.png 2x"}}},
        {"trailing blanks", "a.png 2x  ", {{"a.png", "2x"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Parsed(c.value), c.expected);
    }
}

TEST(ParseSrcsetTest, WritesCandidatesBack) {
    // Candidates are joined with ", ", and a candidate without descriptors is written as its URL
    // alone.
    EXPECT_EQ(FormatSrcset({{"p/a.png", "1x"}, {"p/b.png", ""}, {"p/c.png", "100w 50h"}}),
              "p/a.png 1x, p/b.png, p/c.png 100w 50h");
    EXPECT_EQ(FormatSrcset({}), "");
}

// Every candidate is a piece of the value, in order, no URL begins or ends with a separator, and
// the list reads back as written.
TEST(ParseSrcsetTest, CandidatesArePiecesOfTheValueInOrder) {
    // The alphabet holds only the characters the parser cares about, so short random strings hit
    // its edge cases often.
    const std::string alphabet = "ab.,( )\t\n2xw";
    // A fixed seed makes all 5000 rounds repeat the same way on every run.
    std::mt19937 random(77);
    for (int round = 0; round < 5000; ++round) {
        std::string value;
        for (int i = static_cast<int>(random() % 30); i > 0; --i) {
            value += alphabet[random() % alphabet.size()];
        }
        SCOPED_TRACE(value);
        const char* last_end = value.data();
        for (const SrcsetCandidate& candidate : ParseSrcset(value)) {
            ASSERT_FALSE(candidate.url.empty());
            // Comparing pointers checks that the url and descriptors point into value itself, one
            // after another, never overlapping or going backwards.
            ASSERT_GE(candidate.url.data(), last_end);
            ASSERT_NE(candidate.url.back(), ',');
            ASSERT_EQ(candidate.url.find_first_of(" \t\n"), std::string_view::npos);
            ASSERT_NE(candidate.url.front(), ',');
            last_end = candidate.url.data() + candidate.url.size();
            if (!candidate.descriptors.empty()) {
                ASSERT_GE(candidate.descriptors.data(), last_end);
                last_end = candidate.descriptors.data() + candidate.descriptors.size();
            }
            ASSERT_LE(last_end, value.data() + value.size());
        }
        // Written back, the list reads as the same list.
        const Candidates candidates = Parsed(value);
        // Parsing the formatted list must give back the same URL and descriptor pairs.
        ASSERT_EQ(Parsed(FormatSrcset(candidates)), candidates);
    }
}

}  // namespace
