#pragma once

// The style written in a page itself: the text of its <style> elements and the values of its
// style attributes, whose pictures, fonts and imported sheets are stored like the rest of the
// page's resources and the references rewritten (see StyleSheets). The page text goes through
// this pass piece by piece as it is written, after the other passes: it reads the markup as a
// browser does (tags, attribute values, comments, raw text) so that text that merely looks like
// style is left alone, and holds back a style element or attribute only until its end is seen.
// One forward pass over the text, linear in its size.

#include <string>
#include <string_view>
#include <utility>

class StyleSheets;

class InlineStylePass {
  public:
    // Relative references resolve against `base_url`. Borrows `sheets`.
    InlineStylePass(StyleSheets& sheets, std::string base_url)
        : sheets_(sheets), base_url_(std::move(base_url)) {}

    // Takes the next piece of the page text and returns the text that is ready to be written:
    // everything given so far, rewritten, except what a style element or attribute, or a marker,
    // still open at its end holds back. May be empty.
    std::string Feed(std::string text);
    // Returns what is held back at the end of the page, rewritten as far as it goes.
    std::string Finish();

  private:
    enum class State {
        kData,
        kTagName,
        kInTag,
        kAttributeName,
        kAfterAttributeName,
        kBeforeValue,
        kQuotedValue,
        kUnquotedValue,
        kComment,
        kBogusComment,
        kRawText,
    };
    enum class Held { kNothing, kElement, kAttribute };

    // Reads text_ from pos_ on. Returns when all is read or more text is needed to go on.
    void Scan(bool at_end);
    // False when more text is needed to tell what the "<" at `open` starts.
    bool AfterOpeningBracket(std::size_t open, bool at_end);
    void EndOfStartTag();
    // True when the raw-text element's name stands at `at`, in any letter case.
    bool NamesElement(std::size_t at) const;
    // Rewrites the held style that ends at `end`; returns where it now ends.
    std::size_t RewriteHeld(std::size_t end);
    std::string Release(bool at_end);

    StyleSheets& sheets_;
    std::string base_url_;
    // The text not yet given back; pos_ is where reading goes on.
    std::string text_;
    std::size_t pos_ = 0;
    State state_ = State::kData;
    std::string tag_name_;
    std::string attribute_name_;
    char quote_ = 0;
    // The end tag name of the raw-text element being read.
    std::string raw_text_end_;
    Held held_ = Held::kNothing;
    std::size_t held_from_ = 0;
};
