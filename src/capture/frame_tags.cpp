#include "capture/frame_tags.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "base/text.h"
#include "links/line_reader.h"
#include "platform/document.h"

namespace {

constexpr std::size_t kNone = std::string::npos;

bool SameName(std::string_view name, std::string_view other) {
    if (name.size() != other.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (AsciiLower(name[i]) != AsciiLower(other[i])) return false;
    }
    return true;
}

struct Span {
    std::size_t start = kNone;
    std::size_t end = kNone;
    bool found() const { return start != kNone; }
};

// What the rules look at in a frame tag.
struct FrameTag {
    bool complete = false;
    Span marker;  // the whole attribute, from the blank before it
    Span marker_value;
    Span source_name;
    Span source_value;
    bool source_inert = false;
    Span srcdoc_name;  // a srcdoc still in force
};

std::string Slice(const TagText& text, Span span) {
    std::string slice;
    for (std::size_t i = span.start; i < span.end; ++i) slice += text.At(i);
    return slice;
}

// Reads a frame or iframe tag at `open` as a browser does: attributes to the ">" that is not in a
// quoted value. Any other tag reads as not complete.
FrameTag ReadFrameTag(TagText& text, std::size_t open) {
    FrameTag tag;
    std::size_t i = open + 1;
    std::string name;
    while (text.Has(i) && !IsHtmlSpace(text.At(i)) && text.At(i) != '/' && text.At(i) != '>') {
        if (name.size() > 6) return tag;
        name += text.At(i++);
    }
    if (!SameName(name, "frame") && !SameName(name, "iframe")) return tag;
    for (;;) {
        const std::size_t blank = i;
        while (text.Has(i) && (IsHtmlSpace(text.At(i)) || text.At(i) == '/')) ++i;
        if (!text.Has(i)) return tag;
        if (text.At(i) == '>') break;
        Span attribute_name{i++, kNone};  // a name may begin with "="
        while (text.Has(i) && !IsHtmlSpace(text.At(i)) && text.At(i) != '/' && text.At(i) != '>' &&
               text.At(i) != '=') {
            ++i;
        }
        attribute_name.end = i;
        while (text.Has(i) && IsHtmlSpace(text.At(i))) ++i;
        Span value{attribute_name.end, attribute_name.end};
        if (text.Has(i) && text.At(i) == '=') {
            ++i;
            while (text.Has(i) && IsHtmlSpace(text.At(i))) ++i;
            if (text.Has(i) && (text.At(i) == '"' || text.At(i) == '\'')) {
                const char quote = text.At(i);
                value.start = ++i;
                while (text.Has(i) && text.At(i) != quote) ++i;
                if (!text.Has(i)) return tag;
                value.end = i++;
            } else {
                value.start = i;
                while (text.Has(i) && !IsHtmlSpace(text.At(i)) && text.At(i) != '>') ++i;
                value.end = i;
            }
        }
        const std::string attribute = Slice(text, attribute_name);
        const std::string inert_source = std::string(kInertAttributePrefix) + "src";
        if (SameName(attribute, kFrameMarkerAttribute)) {
            tag.marker = {blank, i};
            tag.marker_value = value;
        } else if (!tag.source_name.found() &&
                   (SameName(attribute, "src") || SameName(attribute, inert_source))) {
            tag.source_name = attribute_name;
            tag.source_value = value;
            tag.source_inert = attribute.size() > 3;
        } else if (!tag.srcdoc_name.found() && SameName(attribute, "srcdoc")) {
            tag.srcdoc_name = attribute_name;
        }
    }
    tag.complete = true;
    return tag;
}

}  // namespace

std::optional<MarkedFrameTag> ReadMarkedFrameTag(TagText& text, std::size_t open) {
    const FrameTag tag = ReadFrameTag(text, open);
    if (!tag.complete || !tag.marker.found()) return std::nullopt;
    const std::string value = Slice(text, tag.marker_value);
    std::size_t number = 0;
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
    if (reference.empty()) return {{tag.marker.start, marker_length, ""}};
    std::vector<TagEdit> edits;
    if (tag.source_name.found()) {
        if (tag.source_inert) {
            edits.push_back({tag.source_name.start, kInertAttributePrefix.size(), ""});
        }
        edits.push_back(
            {tag.source_value.start, tag.source_value.end - tag.source_value.start, reference});
    }
    if (tag.srcdoc_name.found()) {
        edits.push_back({tag.srcdoc_name.start, 0, std::string(kInertAttributePrefix)});
    }
    edits.push_back({tag.marker.start, marker_length,
                     tag.source_name.found() ? "" : " src=\"" + reference + "\""});
    std::sort(edits.begin(), edits.end(),
              [](const TagEdit& a, const TagEdit& b) { return a.at > b.at; });
    return edits;
}
