/*
 * Extracts a page's visible text, its first title and its frame sources in one left-to-right scan.
 * ReadPageMarkup walks the markup from one "<" to the next, hands the text between to a
 * TextCollector, and reads each tag with ReadTag. Comments, declarations and processing
 * instructions are skipped, and comments part words. After a script, style, template or title
 * start tag, RawTextEnd jumps to the element's end tag, so that content never reaches the text.
 * The first title's content is collected separately instead.
 */
#include "index/visible_text.h"

#include <algorithm>
#include <array>
#include <optional>

#include "base/text.h"
#include "base/utf8.h"
#include "links/caseless.h"
#include "links/character_references.h"

namespace {

// Elements within a line of text: their tags do not part words ("<b>bold</b>er" is one word).
constexpr std::array<std::string_view, 27> kInlineElements = {
    "a",   "abbr", "b",     "bdi",  "bdo",    "big", "cite", "code", "data",
    "del", "dfn",  "em",    "font", "i",      "ins", "kbd",  "mark", "q",
    "s",   "samp", "small", "span", "strong", "sub", "sup",  "tt",   "u"};

// ReadTag lower-cases names, so an exact comparison with this lower-case list suffices.
bool IsInline(std::string_view name) {
    return std::find(kInlineElements.begin(), kInlineElements.end(), name) != kInlineElements.end();
}

bool IsWhiteSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0xA0 ||
           c == 0x2028 || c == 0x2029;
}

// Tab, newline and the other C0 characters count here too, so callers must test IsWhiteSpace
// first, as AppendMarkupText does.
bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Collects text with white space collapsed and control characters dropped.
class TextCollector {
  public:
    // Only records a pending space, so repeated separators give at most one space.
    void Separate() { space_pending_ = true; }

    // Appends markup text, whose character references are decoded first.
    void AppendMarkupText(std::string_view markup) {
        if (markup.empty()) return;
        // Decoded into a copy only when there is something to decode.
        std::string decoded;
        std::string_view rest = markup;
        if (markup.find('&') != markup.npos) {
            decoded = DecodeCharacterReferences(markup);
            rest = decoded;
        }
        while (!rest.empty()) {
            const unsigned char first = static_cast<unsigned char>(rest.front());
            // A byte that starts no character is not text.
            std::size_t length = 1;
            bool white = false;
            bool shown = false;
            if (first >= 0x20 && first < 0x7F) {
                // Printable ASCII, the most of most pages, needs no decoding.
                white = first == ' ';
                shown = !white;
            } else if (const std::optional<Utf8Character> character = DecodeUtf8(rest)) {
                length = character->length;
                white = IsWhiteSpace(character->code_point);
                shown = !white && !IsControl(character->code_point);
            }
            if (white) {
                space_pending_ = true;
            } else if (shown) {
                // A pending space is written only before a shown character and never at the start,
                // so the text has no white space at either end. For example, "  a \n b " gives "a
                // b".
                if (space_pending_ && !text_.empty()) text_ += ' ';
                space_pending_ = false;
                // The character's bytes are kept as they are, so the text stays UTF-8.
                text_.append(rest.substr(0, length));
            }
            rest.remove_prefix(length);
        }
    }

    std::string Take() { return std::move(text_); }

  private:
    std::string text_;
    // Set by white space and by Separate, and cleared when a shown character is appended.
    bool space_pending_ = false;
};

bool IsNameCharacter(char c) {
    return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '_';
}

bool IsTagSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

struct Tag {
    std::string name;  // lower case
    bool closing = false;
    std::string frame_source;  // the src of a frame or iframe, the data of an object
    std::size_t end = 0;       // just after the tag's ">"
};

// Reads the tag whose "<" is at `start` (followed by a letter, or "/" and a letter).
Tag ReadTag(std::string_view markup, std::size_t start) {
    Tag tag;
    std::size_t i = start + 1;
    if (markup[i] == '/') {
        tag.closing = true;
        ++i;
    }
    while (i < markup.size() && IsNameCharacter(markup[i])) tag.name += AsciiLower(markup[i++]);
    // Only start tags of frame, iframe and object look for a source. The names are upper case
    // because EqualsCaseless upper-cases the markup side only.
    const std::string_view source_attribute = tag.closing ? ""
                                              : (tag.name == "frame" || tag.name == "iframe")
                                                  ? "SRC"
                                              : tag.name == "object" ? "DATA"
                                                                     : "";
    while (i < markup.size()) {
        while (i < markup.size() && (IsTagSpace(markup[i]) || markup[i] == '/')) ++i;
        if (i >= markup.size() || markup[i] == '>') break;
        const std::size_t name_start = i;
        while (i < markup.size() && !IsTagSpace(markup[i]) && markup[i] != '=' &&
               markup[i] != '>' && markup[i] != '/') {
            ++i;
        }
        // A stray "=" or quote would otherwise stop the reading of attributes.
        if (i == name_start) ++i;
        const std::string_view name = markup.substr(name_start, i - name_start);
        while (i < markup.size() && IsTagSpace(markup[i])) ++i;
        // An attribute without "=" has no value, and reading moves on to the next attribute.
        if (i >= markup.size() || markup[i] != '=') continue;
        ++i;
        while (i < markup.size() && IsTagSpace(markup[i])) ++i;
        std::size_t value_start = i;
        std::size_t value_end = i;
        if (i < markup.size() && (markup[i] == '"' || markup[i] == '\'')) {
            // A quoted value ends at the same quote character. An unclosed quote runs to the end
            // of the markup.
            const std::size_t close = markup.find(markup[i], i + 1);
            value_start = i + 1;
            value_end = close == markup.npos ? markup.size() : close;
            i = close == markup.npos ? markup.size() : close + 1;
        } else {
            while (i < markup.size() && !IsTagSpace(markup[i]) && markup[i] != '>') ++i;
            value_end = i;
        }
        // Only the first matching attribute is kept.
        if (!source_attribute.empty() && tag.frame_source.empty() &&
            EqualsCaseless(name, source_attribute)) {
            tag.frame_source =
                DecodeCharacterReferences(markup.substr(value_start, value_end - value_start));
        }
    }
    // For a closed tag, i is at ">" and end is just after it. For an unclosed tag, i is
    // markup.size(), and min keeps end there.
    tag.end = std::min(i + 1, markup.size());
    return tag;
}

// Where the raw text of element `name` (script, style, template, title) that starts at `from`
// ends: the position of its end tag's "<", or the end of the markup.
std::size_t RawTextEnd(std::string_view markup, std::size_t from, std::string_view upper_end_tag) {
    // Only an end tag whose name is not followed by another name character counts. "</scripts"
    // does not end a script, while "</script>" or "</script" at the very end does.
    for (std::size_t at = FindCaseless(markup, upper_end_tag, from); at != markup.npos;
         at = FindCaseless(markup, upper_end_tag, at + 1)) {
        const std::size_t after = at + upper_end_tag.size();
        if (after >= markup.size() || !IsNameCharacter(markup[after])) return at;
    }
    return markup.size();
}

std::string_view UpperEndTag(std::string_view name) {
    if (name == "script") return "</SCRIPT";
    if (name == "style") return "</STYLE";
    if (name == "template") return "</TEMPLATE";
    if (name == "title") return "</TITLE";
    return "";
}

}  // namespace

PageMarkup ReadPageMarkup(std::string_view markup) {
    PageMarkup page;
    TextCollector text;
    bool title_seen = false;
    std::size_t i = 0;
    while (i < markup.size()) {
        const std::size_t open = markup.find('<', i);
        if (open == markup.npos) {
            text.AppendMarkupText(markup.substr(i));
            break;
        }
        text.AppendMarkupText(markup.substr(i, open - i));
        i = open;
        const std::string_view rest = markup.substr(open);
        // "-->" is searched only after "<!--", so the dashes of the opening cannot close the
        // comment. An unclosed comment hides the rest of the markup.
        if (rest.starts_with("<!--")) {
            const std::size_t close = markup.find("-->", open + 4);
            i = close == markup.npos ? markup.size() : close + 3;
            text.Separate();
            continue;
        }
        // Doctypes, other "<!" declarations and "<?" instructions are dropped without parting
        // words.
        if (rest.starts_with("<!") || rest.starts_with("<?")) {
            const std::size_t close = markup.find('>', open);
            i = close == markup.npos ? markup.size() : close + 1;
            continue;
        }
        // For example, "a < b" or "<3" starts no tag.
        const bool starts_tag =
            rest.size() > 1 && (IsAsciiLetter(rest[1]) ||
                                (rest[1] == '/' && rest.size() > 2 && IsAsciiLetter(rest[2])));
        if (!starts_tag) {
            // A "<" that starts no tag is text.
            text.AppendMarkupText("<");
            ++i;
            continue;
        }
        Tag tag = ReadTag(markup, open);
        i = tag.end;
        // Closing tags part words too, so "<p>a</p>b" gives "a b", while "<b>bold</b>er" stays one
        // word.
        if (!IsInline(tag.name)) text.Separate();
        if (!tag.frame_source.empty()) page.frame_sources.push_back(std::move(tag.frame_source));
        // Only start tags have raw text to skip.
        const std::string_view end_tag = tag.closing ? "" : UpperEndTag(tag.name);
        if (end_tag.empty()) continue;
        const std::size_t raw_end = RawTextEnd(markup, i, end_tag);
        // The content of any later title element is skipped like a script's.
        if (tag.name == "title" && !title_seen) {
            title_seen = true;
            TextCollector title;
            title.AppendMarkupText(markup.substr(i, raw_end - i));
            page.title = title.Take();
        }
        // The scan resumes at the end tag's "<", which the next turn reads as a closing tag that
        // parts words.
        i = raw_end;
    }
    page.text = text.Take();
    return page;
}
