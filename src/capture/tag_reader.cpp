/*
 * Reads an HTML tag from a TagText, which may reach past the current line, into an upper-cased
 * name and a list of attributes with their positions in that text. ReadTagName runs first and
 * gives the position just after the name. ReadTagAttributes carries on from there, and fails when
 * the text runs out or no '>' can still follow. MarkupTag::Find then looks up an attribute by
 * name, ignoring case.
 */
#include "capture/tag_reader.h"

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "links/caseless.h"

namespace {

constexpr std::size_t kNone = std::string::npos;

}  // namespace

const TagAttribute* MarkupTag::Find(std::string_view upper_attribute) const {
    const auto found =
        std::find_if(attributes.begin(), attributes.end(), [&](const TagAttribute& attribute) {
            return EqualsCaseless(attribute.name, upper_attribute);
        });
    return found == attributes.end() ? nullptr : &*found;
}

std::optional<TagName> ReadTagName(TagText& text, std::size_t open, std::size_t longest) {
    TagName name{{}, open + 1};
    std::size_t& i = name.end;
    while (text.Has(i) && !EndsTagName(text.At(i))) {
        // With a `longest` of 5, "<IFRAME" fails at its sixth letter, while a name cut short by
        // the end of the text is returned as far as it goes.
        if (name.upper.size() == longest) return std::nullopt;
        name.upper += AsciiUpper(text.At(i++));
    }
    return name;
}

std::optional<MarkupTag> ReadTagAttributes(TagText& text, TagName name) {
    MarkupTag tag{std::move(name.upper), {}, 0};
    std::size_t i = name.end;
    // Runs at the start and again after each quoted value, because a '>' found before the quote
    // closed may lie inside the value.
    const auto may_end = [&] { return text.Find('>', i) != kNone; };
    if (!may_end()) return std::nullopt;
    for (;;) {
        const std::size_t blank_start = i;
        while (text.Has(i) && (IsHtmlSpace(text.At(i)) || text.At(i) == '/')) ++i;
        if (!text.Has(i)) return std::nullopt;
        if (text.At(i) == '>') break;
        TagAttribute attribute{};
        attribute.blank_start = blank_start;
        attribute.name_start = i;
        attribute.name += text.At(i++);  // a name may begin with "="
        while (text.Has(i) && !EndsTagName(text.At(i)) && text.At(i) != '=') {
            attribute.name += text.At(i++);
        }
        attribute.name_end = i;
        while (text.Has(i) && IsHtmlSpace(text.At(i))) ++i;
        // Without an '=', value_start, value_end and end all stay at name_end, so the value is
        // empty.
        attribute.value_start = attribute.value_end = attribute.end = attribute.name_end;
        if (text.Has(i) && text.At(i) == '=') {
            ++i;
            while (text.Has(i) && IsHtmlSpace(text.At(i))) ++i;
            if (text.Has(i) && (text.At(i) == '"' || text.At(i) == '\'')) {
                const char quote = text.At(i);
                attribute.value_start = ++i;
                i = text.Find(quote, i);
                if (i == kNone) return std::nullopt;
                attribute.value_end = i++;
                attribute.quoted = true;
                if (!may_end()) return std::nullopt;
            } else {
                attribute.value_start = i;
                while (text.Has(i) && !IsHtmlSpace(text.At(i)) && text.At(i) != '>') ++i;
                attribute.value_end = i;
            }
            attribute.end = i;
        }
        // `next` is where the following attribute's blanks begin; after a name without a value it
        // lies past the blanks that follow the name.
        attribute.next = i;
        tag.attributes.push_back(std::move(attribute));
    }
    // `end` is the position of the closing '>'.
    tag.end = i;
    return tag;
}
