#include "capture/tag_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::size_t kNone = std::string::npos;

// A page's text as the tag pass sees it: lines taken one at a time, each only when the reading
// asks for more, as when a tag goes on past the end of its line.
class LineText final : public TagText {
  public:
    explicit LineText(std::vector<std::string> lines) : lines_(std::move(lines)) {}
    bool Has(std::size_t index) override {
        while (index >= text_.size()) {
            if (!Take()) return false;
        }
        return true;
    }
    char At(std::size_t index) const override { return text_.at(index); }
    std::size_t Find(char c, std::size_t from) override {
        for (;;) {
            const std::size_t found = text_.find(c, from);
            if (found != kNone || !Take()) return found;
        }
    }
    std::size_t taken() const { return taken_; }
    const std::string& text() const { return text_; }

  private:
    bool Take() {
        if (taken_ == lines_.size()) return false;
        text_ += lines_[taken_++];
        return true;
    }
    std::vector<std::string> lines_;
    std::size_t taken_ = 0;
    std::string text_;
};

struct ExpectedAttribute {
    std::string name;
    std::string value;
    bool quoted;
    // The text from the blanks before the name to where the reading went on.
    std::string whole;
};

std::string Span(const std::string& text, std::size_t from, std::size_t to) {
    return text.substr(from, to - from);
}

TEST(TagReaderTest, ReadsAttributesAsABrowserDoes) {
    const struct {
        std::string markup;
        std::vector<ExpectedAttribute> attributes;
        std::size_t end;  // the position of the tag's ">"
    } cases[] = {
        {"<img src=\"a.gif\" alt='x'>",
         {{"src", "a.gif", true, " src=\"a.gif\""}, {"alt", "x", true, " alt='x'"}},
         24},
        // A ">" in a quoted value does not end the tag; in an unquoted one it does.
        {"<img alt=\"a > b\" src=c>d>",
         {{"alt", "a > b", true, " alt=\"a > b\""}, {"src", "c", false, " src=c"}},
         22},
        // Blanks around "=", a lone name (whose reading takes the blanks after it), slashes.
        {"<img\r\n SRC = x.gif disabled /alt=''/>",
         {{"SRC", "x.gif", false, "\r\n SRC = x.gif"},
          {"disabled", "", false, " disabled "},
          {"alt", "", true, "/alt=''"}},
         36},
        // A name may begin with "=", and an unquoted value takes slashes and quotes.
        {"<img =x a=b/c\"d>", {{"=x", "", false, " =x "}, {"a", "b/c\"d", false, "a=b/c\"d"}}, 15},
        {"<img src=>", {{"src", "", false, " src="}}, 9},
        {"<img>", {}, 4},
        {"<img/>", {}, 5},
        {"<>", {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markup);
        LineText text({c.markup});
        std::optional<TagName> name = ReadTagName(text, 0, 6);
        ASSERT_TRUE(name.has_value());
        const std::optional<MarkupTag> tag = ReadTagAttributes(text, std::move(*name));
        ASSERT_TRUE(tag.has_value());
        EXPECT_EQ(tag->end, c.end);
        ASSERT_EQ(tag->attributes.size(), c.attributes.size());
        for (std::size_t i = 0; i < c.attributes.size(); ++i) {
            const TagAttribute& read = tag->attributes[i];
            const ExpectedAttribute& expected = c.attributes[i];
            EXPECT_EQ(read.name, expected.name);
            EXPECT_EQ(Span(c.markup, read.name_start, read.name_end), expected.name);
            EXPECT_EQ(Span(c.markup, read.value_start, read.value_end), expected.value);
            EXPECT_EQ(read.quoted, expected.quoted);
            EXPECT_EQ(Span(c.markup, read.blank_start, read.next), expected.whole);
            // The attribute's own text ends with its value and closing quote.
            EXPECT_EQ(read.end, read.value_end + (read.quoted ? 1 : 0));
        }
    }
}

TEST(TagReaderTest, ReadsNamesInUpperCaseUpToTheLongestWanted) {
    const struct {
        std::string markup;
        std::size_t open;
        std::optional<std::string> name;
        std::size_t end;
    } cases[] = {
        {"<IfRaMe src=x>", 0, "IFRAME", 7},
        {"x<img/src=x>", 1, "IMG", 5},
        {"<img\tsrc=x>", 0, "IMG", 4},
        {"<iframex src=x>", 0, std::nullopt, 0},  // longer than wanted
        {"<objects>", 0, std::nullopt, 0},
        {"<p>", 0, "P", 2},
        {"<", 0, "", 1},
        {"<video", 0, "VIDEO", 6},  // cut by the end of the text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markup);
        LineText text({c.markup});
        const std::optional<TagName> name = ReadTagName(text, c.open, 6);
        ASSERT_EQ(name.has_value(), c.name.has_value());
        if (!name) continue;
        EXPECT_EQ(name->upper, *c.name);
        EXPECT_EQ(name->end, c.end);
    }
}

TEST(TagReaderTest, ATagThatDoesNotEndReadsAsNothing) {
    for (const std::string markup : {"<img src=x", "<img alt=\"a>", "<img alt='a\">", "<img a",
                                     "<img alt=\"x\" src='y' ", "<img alt=\"x\""}) {
        SCOPED_TRACE(markup);
        LineText text({markup, " more", " text"});
        std::optional<TagName> name = ReadTagName(text, 0, 6);
        ASSERT_TRUE(name.has_value());
        EXPECT_FALSE(ReadTagAttributes(text, std::move(*name)).has_value());
    }
}

TEST(TagReaderTest, ReadsATagAcrossLinesTakingNoLineAfterItsEnd) {
    const struct {
        std::vector<std::string> lines;
        std::size_t lines_taken;
        std::vector<std::string> values;
    } cases[] = {
        {{"<img", " src=\"a", ".gif\" alt=", "x>", "<p>", "<p>"}, 4, {"a.gif", "x"}},
        // A ">" within a quoted value is not the end: the reading goes on to the next line.
        {{"<img alt=\"a>b\"", " src=c>", "<p>"}, 2, {"a>b", "c"}},
        {{"<img src=\"a\"", ">", "<p>"}, 2, {"a"}},
        {{"<img>", "<p>"}, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.front());
        LineText text(c.lines);
        std::optional<TagName> name = ReadTagName(text, 0, 6);
        ASSERT_TRUE(name.has_value());
        const std::optional<MarkupTag> tag = ReadTagAttributes(text, std::move(*name));
        ASSERT_TRUE(tag.has_value());
        EXPECT_EQ(text.taken(), c.lines_taken);
        EXPECT_EQ(text.text().at(tag->end), '>');
        std::vector<std::string> values;
        for (const TagAttribute& attribute : tag->attributes) {
            values.push_back(Span(text.text(), attribute.value_start, attribute.value_end));
        }
        EXPECT_EQ(values, c.values);
    }
}

TEST(TagReaderTest, FindsTheFirstAttributeOfANameInAnyLetterCase) {
    LineText text({"<img Alt=1 SRC=a src=b data-src=c>"});
    std::optional<TagName> name = ReadTagName(text, 0, 6);
    ASSERT_TRUE(name.has_value());
    const std::optional<MarkupTag> tag = ReadTagAttributes(text, std::move(*name));
    ASSERT_TRUE(tag.has_value());
    const struct {
        std::string upper_name;
        std::optional<std::string> value;
    } cases[] = {{"SRC", "a"}, {"ALT", "1"}, {"DATA-SRC", "c"}, {"SR", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.upper_name);
        const TagAttribute* found = tag->Find(c.upper_name);
        ASSERT_EQ(found != nullptr, c.value.has_value());
        if (found != nullptr) {
            EXPECT_EQ(Span(text.text(), found->value_start, found->value_end), *c.value);
        }
    }
}

}  // namespace
