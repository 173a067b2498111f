#pragma once

// The markup rules of a <frame> or <iframe> tag whose frame the document's reading marked (see
// Document::MarksFrames): which frame it shows, and how it comes to point at the frame's saved
// page. Only the markup lives here; the resource tag pass finds the tags and saves the frames.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "capture/modern_tags.h"

struct MarkedFrameTag {
    std::size_t number;  // the frame's number in the reading
    // The tag's source value as written (a javascript: one made inert included); empty without.
    std::string source_value;
};

// The <frame> or <iframe> tag whose "<" is at `open`, when the reading marked it; nothing for any
// other tag, an unmarked one and one that does not end in `text`.
std::optional<MarkedFrameTag> ReadMarkedFrameTag(TagText& text, std::size_t open);

// The edits, from the last to the first, that take the marker out of the marked frame tag at
// `open` and, with a `reference` (the frame's saved page), point the tag at it: the source value
// becomes the reference (a javascript: source made inert gets its name back, as it now names what
// the script made, which runs nothing), a tag without a source gets one, and a srcdoc document
// is made inert, since it would show instead of the source. Without a reference the tag stays as
// written.
std::vector<TagEdit> PointMarkedFrameTag(TagText& text, std::size_t open,
                                         const std::string& reference);
