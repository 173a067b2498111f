/*
 * Tests ResolveStyleUrl against a table of values from style sheets and the base URLs they are
 * read against. The result is the absolute URL, or nullopt for values that mean the same anywhere
 * and for bases that cannot give a URL.
 */
#include "links/style_sheets.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Blanks around the value are trimmed. Dot segments are removed from the path but not from the
// query, and a scheme-relative value takes the base's scheme.
TEST(ResolveStyleUrlTest, ResolvesAgainstTheSheetOrThePage) {
    const struct {
        std::string value;
        std::string base;
        std::optional<std::string> absolute;
    } cases[] = {
        {"a.png", "http://host/css/main.css", "http://host/css/a.png"},
        {" a.png ", "http://host/css/main.css", "http://host/css/a.png"},
        {"../img/a.png", "http://host/css/main.css", "http://host/img/a.png"},
        {"./img/./a.png", "http://host/css/main.css", "http://host/css/img/a.png"},
        {"/a.png", "http://host:81/css/main.css", "http://host:81/a.png"},
        {"//cdn/a.png", "https://host/css/main.css", "https://cdn/a.png"},
        {"HTTP://other/a.png", "http://host/main.css", "HTTP://other/a.png"},
        {"a.png?v=./2", "http://host/css/main.css", "http://host/css/a.png?v=./2"},
        {"font.eot?#iefix", "http://host/css/main.css", "http://host/css/font.eot?#iefix"},
        // The query of the sheet's URL is no folder.
        {"a.png", "http://host/css?family=a/b", "http://host/a.png"},
        {"a.png", "http://host", "http://host/a.png"},
        // Values that mean the same wherever they stand, and bases that give no URL.
        {"", "http://host/main.css", std::nullopt},
        {"#gradient", "http://host/main.css", std::nullopt},
        {"data:image/png;base64,AA==", "http://host/main.css", std::nullopt},
        {"about:blank", "http://host/main.css", std::nullopt},
        {"a.png", "about:srcdoc", std::nullopt},
    };
    // The trace names both the value and its base, since the same value resolves differently
    // against each.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value + " in " + c.base);
        EXPECT_EQ(ResolveStyleUrl(c.value, c.base), c.absolute);
    }
}

}  // namespace
