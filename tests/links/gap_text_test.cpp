/*
 * Tests GapText, an editable text buffer, by applying each random edit to it and to a std::string
 * and comparing after every step. Find matches an upper-case marker in any ASCII case and can be
 * bounded to starts before an end position. FindFirstOf can be bounded the same way, and Release
 * hands over the final text.
 */
#include "links/gap_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/text.h"

namespace {

// Edits anywhere in the line, searches and slices, checked against a plain string edited the
// same way.
TEST(GapTextTest, AgreesWithAPlainStringUnderEditsAnywhere) {
    const std::string pieces[] = {"a", "B", "<img ", "SRC=\"", "\"", "x", "href=\"", " ", ">"};
    // A fixed seed keeps each of the 2000 rounds repeatable.
    std::mt19937 random(7);
    const auto piece = [&] { return pieces[random() % std::size(pieces)]; };
    for (int round = 0; round < 2000; ++round) {
        std::string plain;
        for (int n = static_cast<int>(random() % 20); n > 0; --n) plain += piece();
        GapText text(plain);
        for (int step = static_cast<int>(random() % 12); step > 0; --step) {
            // pos ranges from 0 to the size and length up to the rest, so every edit stays inside
            // the text.
            const std::size_t pos = random() % (plain.size() + 1);
            const std::size_t length = random() % (plain.size() - pos + 1);
            switch (random() % 4) {
                case 0: {
                    // A third of replacements use an empty string, turning them into deletions.
                    const std::string with = random() % 3 == 0 ? std::string() : piece();
                    text.Replace(pos, length, with);
                    plain.replace(pos, length, with);
                    break;
                }
                case 1: {
                    const std::string more = piece();
                    text.Append(more);
                    plain += more;
                    break;
                }
                case 2: {
                    std::string upper = plain;
                    for (char& c : upper) c = AsciiUpper(c);
                    const std::size_t to = pos + length;
                    const std::size_t found = upper.find("SRC=\"", pos);
                    // Markers that start before `to`, wherever they end.
                    const std::size_t expected = found < to ? found : std::string::npos;
                    ASSERT_EQ(text.Find("SRC=\"", pos, to), expected) << plain << " " << pos;
                    // Without an end, the result must equal std::string's, npos included.
                    ASSERT_EQ(text.FindFirstOf("\">", pos), plain.find_first_of("\">", pos));
                    const std::size_t first = plain.find_first_of("\">", pos);
                    ASSERT_EQ(text.FindFirstOf("\">", pos, to),
                              first < to ? first : GapText::kNone);
                    const std::size_t quote = plain.find('"', pos);
                    ASSERT_EQ(text.FindFirstOf("\"", pos, to), quote < to ? quote : GapText::kNone);
                    break;
                }
                default:
                    ASSERT_EQ(text.Substr(pos, length), plain.substr(pos, length));
            }
            // The size is checked after every step, so a wrong gap shows at the step that caused
            // it.
            ASSERT_EQ(text.size(), plain.size());
        }
        // Release on an rvalue returns the whole text for a last comparison.
        ASSERT_EQ(std::move(text).Release(), plain);
    }
}

}  // namespace
