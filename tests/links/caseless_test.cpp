/*
 * Tests the ASCII-only case-insensitive helpers FindCaseless, EndsWithCaseless, AsciiUpper and
 * IsUpperCaseOf, whose markers are written in upper case. Table cases pin start positions and
 * edges, and a random test compares against std::string searches on an upper-cased copy.
 */
#include "links/caseless.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Positions count bytes: in the second case, searching from 1 skips the href at 0 and finds the
// next one at byte 9. An empty marker is found at from while from is at most the text's size, and
// is not found at 4 in a three-byte text.
TEST(FindCaselessTest, FindsTheFirstMarkerInAnyLetterCase) {
    constexpr std::size_t kNone = std::string_view::npos;
    const struct {
        std::string text;
        std::string marker;
        std::size_t from;
        std::size_t expected;
    } cases[] = {
        {"<a HrEf=\"x\">", "HREF=\"", 0, 3},
        {"href=\"a\" href=\"b\"", "HREF=\"", 1, 9},
        {"href=x href=\"", "HREF=\"", 0, 7},
        {"<IMG src>", "<IMG ", 0, 0},
        {"<imgx <img ", "<IMG ", 0, 6},
        {"background=", "BACKGROUND", 0, 0},
        {"xbAcKgRoUnD", "BACKGROUND", 0, 1},
        {"=\"", "HREF=\"", 0, kNone},      // the anchor without its letters
        {"href=", "HREF=\"", 0, kNone},    // cut before its end
        {"hre=\"", "HREF=\"", 0, kNone},   // the anchor too near the start
        {"HREF=\"", "HREF=\"", 1, kNone},  // from past the only start
        {"abc", "", 2, 2},
        {"abc", "", 4, kNone},
        // Only ASCII letters fold: a UTF-8 byte never matches a letter.
        {"\xC3\x89LAN <SCRIPT", "<SCRIPT", 0, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.marker);
        EXPECT_EQ(FindCaseless(c.text, c.marker, c.from), c.expected);
    }
}

// The fixed seed makes each of the 20000 rounds repeatable.
TEST(FindCaselessTest, AgreesWithASearchInAnUpperCasedCopy) {
    const std::string pieces[] = {"h",  "H", "r", "R", "e", "E", "f",       "F",    "=",
                                  "\"", "<", "s", "S", "x", " ", "href=\"", "HREF", "\xC3\xA9"};
    const std::string markers[] = {"HREF=\"", "<SCRIPT", "</SCRIPT>", "SRC=\"", "HREF", "<", "=\""};
    std::mt19937 random(42);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (int n = static_cast<int>(random() % 24); n > 0; --n) {
            text += pieces[random() % std::size(pieces)];
        }
        const std::string& marker = markers[random() % std::size(markers)];
        // from runs up to size plus one, so starts at the end and one past it are both covered.
        const std::size_t from = random() % (text.size() + 2);
        std::string upper = text;
        // The reference copy is folded with AsciiUpper, so it follows the same ASCII-only rule as
        // the function under test.
        for (char& c : upper) c = AsciiUpper(c);
        SCOPED_TRACE(text + " / " + marker + " from " + std::to_string(from));
        ASSERT_EQ(FindCaseless(text, marker, from),
                  from > text.size() ? std::string::npos : upper.find(marker, from));
        ASSERT_EQ(EndsWithCaseless(text, marker), upper.ends_with(marker));
    }
}

// The first argument must be all upper case and the same length as the text, which may be in any
// ASCII case.
TEST(IsUpperCaseOfTest, TellsAMarkerWrittenInUpperCaseFromAnyOther) {
    const struct {
        std::string upper;
        std::string text;
        bool expected;
    } cases[] = {
        {"DATA-KESTRUNE-SRC", "data-kestrune-src", true},
        {"DATA-KESTRUNE-SRC", "Data-Kestrune-Src", true},
        {"SRC", "SRC", true},
        {"", "", true},
        {"SRC", "srcs", false},
        {"SRc", "src", false},  // a marker not all in upper case
        {"SRD", "src", false},
        {"\xC3\x89", "\xC3\xA9", false},  // only ASCII letters fold
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.upper + " / " + c.text);
        EXPECT_EQ(IsUpperCaseOf(c.upper, c.text), c.expected);
    }
    // Compiled as a constant expression, so IsUpperCaseOf is usable at compile time.
    static_assert(IsUpperCaseOf("<FRAME", "<frame"));
}

}  // namespace
