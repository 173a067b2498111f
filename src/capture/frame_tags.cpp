/*
 * Reads frame and iframe tags that carry the frame marker attribute, and builds the edits that
 * make such a tag point at its frame's saved page. ReadFrameTag lets the tag reader parse the name
 * and attributes, then records spans into the tag text: the marker, the first source attribute
 * (src or its inert form) and the first srcdoc. ReadMarkedFrameTag turns the marker value into the
 * frame number; PointMarkedFrameTag turns the spans into replacements. Both public functions read
 * the tag afresh at `open`, so their spans refer to the text as it stands.
 */
#include "capture/frame_tags.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "base/text.h"
#include "capture/tag_reader.h"
#include "links/caseless.h"
#include "links/line_reader.h"
#include "platform/document.h"

namespace {

constexpr std::size_t kNone = std::string::npos;

// The names the rules look for, in upper case as caseless searches take them.
constexpr std::string_view kUpperFrameMarker = "DATA-KESTRUNE-FRAME-ID";
constexpr std::string_view kUpperInertSource = "DATA-KESTRUNE-SRC";
// These tie the upper-case names used for caseless matching to the attribute constants, so a
// change to one stops the build instead of silently breaking the matching.
static_assert(IsUpperCaseOf(kUpperFrameMarker, kFrameMarkerAttribute));
static_assert(IsUpperCaseOf(kUpperInertSource.substr(0, kInertAttributePrefix.size()),
                            kInertAttributePrefix));

// Positions [start, end) in the tag text; a start of kNone means the attribute was not there.
struct Span {
    std::size_t start = kNone;
    std::size_t end = kNone;
    bool found() const { return start != kNone; }
};

// What the rules look at in a frame tag.
struct FrameTag {
    bool complete = false;
    // Starting at the blank before the attribute lets its removal take that blank too.
    Span marker;  // the whole attribute, from the blank before it
    Span marker_value;
    Span source_name;
    Span source_value;
    bool source_inert = false;
    Span srcdoc_name;  // a srcdoc still in force
};

// Built character by character through TagText::At.
std::string Slice(const TagText& text, Span span) {
    std::string slice;
    for (std::size_t i = span.start; i < span.end; ++i) slice += text.At(i);
    return slice;
}

// Reads a frame or iframe tag at `open`; any other tag reads as not complete.
FrameTag ReadFrameTag(TagText& text, std::size_t open) {
    FrameTag frame;
    std::optional<TagName> name = ReadTagName(text, open, 6);
    // Any other tag name leaves `complete` false, which both callers treat as no frame.
    if (!name || (name->upper != "FRAME" && name->upper != "IFRAME")) return frame;
    const std::optional<MarkupTag> tag = ReadTagAttributes(text, std::move(*name));
    if (!tag) return frame;
    for (const TagAttribute& attribute : tag->attributes) {
        const Span value{attribute.value_start, attribute.value_end};
        // A repeated marker overwrites the earlier one, while src and srcdoc keep their first
        // occurrence.
        if (EqualsCaseless(attribute.name, kUpperFrameMarker)) {
            frame.marker = {attribute.blank_start, attribute.next};
            frame.marker_value = value;
        } else if (!frame.source_name.found() &&
                   (EqualsCaseless(attribute.name, "SRC") ||
                    EqualsCaseless(attribute.name, kUpperInertSource))) {
            frame.source_name = {attribute.name_start, attribute.name_end};
            frame.source_value = value;
            // Only "SRC" and the inert name reach here, and "SRC" has three letters, so a longer
            // name is the inert form.
            frame.source_inert = attribute.name.size() > 3;
        } else if (!frame.srcdoc_name.found() && EqualsCaseless(attribute.name, "SRCDOC")) {
            frame.srcdoc_name = {attribute.name_start, attribute.name_end};
        }
    }
    frame.complete = true;
    return frame;
}

}  // namespace

std::optional<MarkedFrameTag> ReadMarkedFrameTag(TagText& text, std::size_t open) {
    const FrameTag tag = ReadFrameTag(text, open);
    if (!tag.complete || !tag.marker.found()) return std::nullopt;
    const std::string value = Slice(text, tag.marker_value);
    std::size_t number = 0;
    // The value must be decimal digits and nothing else: "12" gives 12, while "12a" stops short of
    // the end, and a sign or an overflow of size_t sets `error`; each of these gives nothing.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc() || end != value.data() + value.size() || value.empty()) {
        return std::nullopt;
    }
    return MarkedFrameTag{
        .number = number,
        .source_value = tag.source_name.found() ? Slice(text, tag.source_value) : std::string(),
    };
}

std::vector<TagEdit> PointMarkedFrameTag(TagText& text, std::size_t open,
                                         const std::string& reference) {
    const FrameTag tag = ReadFrameTag(text, open);
    if (!tag.complete || !tag.marker.found()) return {};
    const std::size_t marker_length = tag.marker.end - tag.marker.start;
    // Without a reference only the marker, with its blank, is removed.
    if (reference.empty()) return {{tag.marker.start, marker_length, ""}};
    std::vector<TagEdit> edits;
    if (tag.source_name.found()) {
        if (tag.source_inert) {
            // Taking the prefix off the name's start turns the inert name back into the plain
            // source name.
            edits.push_back({tag.source_name.start, kInertAttributePrefix.size(), ""});
        }
        edits.push_back(
            {tag.source_value.start, tag.source_value.end - tag.source_value.start, reference});
    }
    if (tag.srcdoc_name.found()) {
        // A zero-length insertion before the name prefixes it, making srcdoc the inert form.
        edits.push_back({tag.srcdoc_name.start, 0, std::string(kInertAttributePrefix)});
    }
    // Because the marker span starts at its blank, the inserted " src=..." keeps the tag's
    // spacing; the reference goes between double quotes as given.
    edits.push_back({tag.marker.start, marker_length,
                     tag.source_name.found() ? "" : " src=\"" + reference + "\""});
    // Descending positions let each edit be applied in turn without moving the ones still to come:
    // a marker at 30 is edited before a source value at 12.
    std::sort(edits.begin(), edits.end(),
              [](const TagEdit& a, const TagEdit& b) { return a.at > b.at; });
    return edits;
}
