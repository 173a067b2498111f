#pragma once

// What the tags of a page of today refer to beyond frames, image sources and backgrounds:
// responsive image candidates (srcset on <img> and <source>), video posters, image inputs, SVG
// <image> and external <use>, icons, <object>/<embed> pictures. Each becomes a local copy through
// the one "value becomes a local copy" door. Markup that would take the saved copy back to the
// network or away from itself (<base href>, <meta http-equiv="refresh">, preloads) is made inert
// by renaming its attribute, so it stays readable. Only the markup rules live here; the resource
// tag pass finds the tags and joins lines.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "capture/tag_reader.h"

struct DocumentResources;

// One change to the tag's text: `length` characters at `at` become `text`.
struct TagEdit {
    std::size_t at;
    std::size_t length;
    std::string text;
};

// What the rules need besides the text: where values resolve and where copies go.
struct TagRules {
    const DocumentResources& resources;
    const std::string& site_root;
};

// The longest name of a tag these rules change.
inline constexpr std::size_t kLongestTagOfTodayName = 6;
// True when `upper_name`, a tag name in upper case, names a tag these rules may change.
bool IsTagOfTodayName(std::string_view upper_name);

enum class TagOfTodayName;
enum class TagAction;
struct TagStep {
    TagAction action;
    TagAttribute attribute;
};

// The tag whose "<" is at `open`, read once: what these rules would change in it (a resource to
// store, when storing is allowed, or markup to make inert) is known before anything is stored.
// A tag that does not end within `text` changes nothing.
class TagReading {
  public:
    // Borrows `text` and `rules`, which must outlive the reading.
    TagReading(TagText& text, std::size_t open, const TagRules& rules);

    bool NeedsRewriting() const { return !steps_.empty(); }
    // The position of the tag's ">"; meaningful only when it needs rewriting.
    std::size_t End() const { return tag_.end; }

    // Stores what the tag refers to and returns the edits that point it at the local copies and
    // make it inert, from the last to the first, so that each can be applied in turn. A value
    // that cannot be stored stays as written; srcset candidates that cannot be stored are
    // dropped, and the attribute with them when none is left. The text must still hold the tag
    // as it was read.
    std::vector<TagEdit> Edits() const;

  private:
    TagText& text_;
    const TagRules& rules_;
    TagOfTodayName name_;
    MarkupTag tag_{};
    std::vector<TagStep> steps_;
};
