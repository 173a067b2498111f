/*
 * Tests the naming helpers ReplaceNonNameCharacters, CharacterBoundaryAtOrBefore, LowerCase and
 * TemporaryName. Text is taken as UTF-8, and the cases include bytes that are not well-formed
 * UTF-8 to pin what each helper does with them.
 */
#include "links/file_naming.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/unicode.h"
#include "testsupport/scoped_temp_dir.h"

namespace {

// Letters and digits of any script stay, and every other character becomes one _. With keep_dots a
// dot stays too. For example ": " gives two underscores and "=%20" gives "__20".
TEST(ReplaceNonNameCharactersTest, KeepsLettersOfAnyScriptAndDigits) {
    const struct {
        std::string name;
        bool keep_dots;
        std::string expected;
    } cases[] = {
        {"My Page: News", false, "My_Page__News"},
        {"a.b-c_d/e\\f?g", false, "a_b_c_d_e_f_g"},
        {"style.min.css", true, "style.min.css"},
        {"img.gif?v=2&x=%20", true, "img.gif_v_2_x__20"},
        {"Stra\xC3\x9F"
         "e \xD0\x96\xD1\x83\xD0\xBA \xE4\xB8\xAD\xE6\x96\x87 9",
         false,
         "Stra\xC3\x9F"
         "e_\xD0\x96\xD1\x83\xD0\xBA_\xE4\xB8\xAD\xE6\x96\x87_9"},
        // One "_" per character, whatever its length: an emoji, a no-break space, a dash.
        {"a\xF0\x9F\x98\x80"
         "b\xC2\xA0"
         "c\xE2\x80\x94"
         "d",
         false, "a_b_c_d"},
        // Each byte that is not well-formed UTF-8 is one character.
        {"a\xFF\xC3z\xE4\xB8", false, "a__z__"},
        {"", false, ""},
    };
    // Each case gives a name, whether dots are kept, and the name expected back.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReplaceNonNameCharacters(c.name, c.keep_dots), c.expected);
    }
}

// The characters take 1, 1, 2, 3, 4 and 1 bytes, so boundaries fall at 0, 1, 2, 4, 7, 11 and 12.
// The result is the largest boundary not above max_bytes, so 10 gives 7, and any max past 12 gives
// the size.
TEST(CharacterBoundaryAtOrBeforeTest, NeverCutsInsideACharacter) {
    const std::string text = "ab\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z";  // a b é 中 😀 z
    const struct {
        std::size_t max_bytes;
        std::size_t expected;
    } cases[] = {{0, 0}, {2, 2}, {3, 2},  {4, 4},   {5, 4},   {6, 4},
                 {7, 7}, {8, 7}, {10, 7}, {11, 11}, {12, 12}, {100, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.max_bytes);
        EXPECT_EQ(CharacterBoundaryAtOrBefore(text, c.max_bytes), c.expected);
    }
    // Stray continuation bytes are not characters: any cut between them is fine.
    EXPECT_EQ(CharacterBoundaryAtOrBefore("a\x80\x80\x80\x80\x80", 3), 3u);
}

// Upper-case letters outside ASCII are lowered too, while a lone high byte and a lead byte at the
// end pass through unchanged.
TEST(LowerCaseTest, LowersEveryScriptAndKeepsStrayBytes) {
    EXPECT_EQ(LowerCase("My_PAGE_\xC3\x84\xC3\x96\xC3\x9C_\xD0\x96_\xCE\xA3"),
              "my_page_\xC3\xA4\xC3\xB6\xC3\xBC_\xD0\xB6_\xCF\x83");
    EXPECT_EQ(LowerCase("A\xFF"
                        "B\xC3"),
              "a\xFF"
              "b\xC3");
}

// The name is _, a letter and five digits, using the first letter from a to z whose name is not
// already taken in the folder. The test relies on the digits staying the same across these calls.
TEST(TemporaryNameTest, TakesTheFirstFreeLetter) {
    const ScopedTempDir folder;
    const std::string first = TemporaryName(folder.path().string());
    ASSERT_EQ(first.size(), 7u);
    EXPECT_EQ(first.substr(0, 2), "_a");
    EXPECT_EQ(first.find_first_not_of("0123456789", 2), std::string::npos);

    // A file, a folder and a dangling link each take their letter.
    std::ofstream(folder.path() / first) << "x";
    std::filesystem::create_directory(folder.path() / ("_b" + first.substr(2)));
    std::filesystem::create_symlink("nowhere", folder.path() / ("_c" + first.substr(2)));
    EXPECT_EQ(TemporaryName(folder.path().string()), "_d" + first.substr(2));

    // With a to c already taken, this fills d to z, so no letter is left and the result is empty.
    for (char letter = 'd'; letter <= 'z'; ++letter) {
        std::ofstream(folder.path() / (std::string("_") + letter + first.substr(2))) << "x";
    }
    EXPECT_EQ(TemporaryName(folder.path().string()), "");
}

}  // namespace
