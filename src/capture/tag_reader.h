#pragma once

// Reads one tag of a page's markup as a browser does: its name, then its attributes to the ">"
// that is not in a quoted value. The markup passes that change tags (frames, tags of today) read
// them all through here, so that they agree on where a name, a value and the tag end.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text a tag is read from: the line read so far and, where the tag goes on, what follows it.
class TagText {
  public:
    virtual ~TagText() = default;
    // True when there is a character at `index` (the text may grow to make one).
    virtual bool Has(std::size_t index) = 0;
    virtual char At(std::size_t index) const = 0;
    // The first index at or after `from` that holds `c` (the text may grow to find one); npos
    // when there is none. A tag whose end or closing quote never comes is found out at once.
    virtual std::size_t Find(char c, std::size_t from) = 0;
};

// True for a character that ends a tag's name: a blank, "/" or ">".
inline bool EndsTagName(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/' || c == '>';
}

// One attribute of a tag as read, by positions in the text.
struct TagAttribute {
    std::string name;         // as written
    std::size_t blank_start;  // where the blanks and slashes before the name begin
    std::size_t name_start;
    std::size_t name_end;
    // Both at name_end for an attribute without a value.
    std::size_t value_start;
    std::size_t value_end;
    std::size_t end;   // after the value and its closing quote; name_end without a value
    std::size_t next;  // where the reading went on: also past the blanks after a lone name
    bool quoted;
};

// The name of a tag, in upper case, and the position just after it.
struct TagName {
    std::string upper;
    std::size_t end;
};

// A tag read whole, from its "<" to its ">".
struct MarkupTag {
    std::string upper_name;
    std::vector<TagAttribute> attributes;
    std::size_t end;  // the position of its ">"

    // The first attribute named `upper_attribute` (written in upper case), in any letter case, as
    // browsers take it; null when there is none.
    const TagAttribute* Find(std::string_view upper_attribute) const;
};

// The name of the tag whose "<" is at `open`; nothing when it is longer than `longest` bytes,
// which saves reading names no caller knows.
std::optional<TagName> ReadTagName(TagText& text, std::size_t open, std::size_t longest);

// The tag whose name is `name`, read on to the ">" that is not in a quoted value; nothing when
// the tag does not end within `text`. Where no ">" is left, the tag is not read on, so that many
// tags that never end cost one reading of the text after them, not one each.
std::optional<MarkupTag> ReadTagAttributes(TagText& text, TagName name);
