#include "capture/resource_tag_pass.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "capture/frame_capture.h"
#include "capture/frame_tags.h"
#include "capture/modern_tags.h"
#include "capture/page_save.h"
#include "capture/tag_reader.h"
#include "capture/unmatched_stretch.h"
#include "links/caseless.h"
#include "links/gap_text.h"
#include "links/line_reader.h"
#include "links/link_pass.h"
#include "links/local_copy.h"
#include "platform/document.h"

namespace {

constexpr std::size_t kNone = std::string::npos;

// kTag: any tag, for what pages of today refer to (modern parts only).
enum Kind { kFrame, kImage, kBackground, kTag, kKindCount };

struct KindMarkers {
    std::string_view marker;      // an occurrence of the kind
    std::string_view cut_marker;  // the same tag cut by the end of the line
};

constexpr std::array<KindMarkers, kKindCount> kMarkers = {{
    {"<FRAME ", "<FRAME"},
    {"<IMG ", "<IMG"},
    {"BACKGROUND=", "BACKGROUND"},
    {"<", ""},
}};

constexpr std::string_view kSourceMarker = "SRC=\"";
constexpr std::string_view kUpperInertPrefix = "DATA-KESTRUNE-";
static_assert(IsUpperCaseOf(kUpperInertPrefix, kInertAttributePrefix));

// The characters a tag of today is read to, in the order of the save's stretches without them.
constexpr std::array<char, 3> kTagEndCharacters = {'>', '"', '\''};

// The kind's current occurrence, and what of the line has changed since it was looked for.
struct Occurrence {
    std::size_t position = kNone;
    // Occurrences before this position have been handled.
    std::size_t unhandled_from = 0;
    // Text in [changed_from, changed_to) may hold occurrences not yet seen; with `unbounded`,
    // everything from changed_from on. A known position is always outside that range.
    bool changed = true;
    bool unbounded = true;
    std::size_t changed_from = 0;
    std::size_t changed_to = 0;
};

// Each kind's occurrences are handled in order, one at a time, always the earliest of the three
// kinds next; a handled occurrence keeps its marker in the line. Rather than search the whole line
// again after every change, each kind keeps its current occurrence and the range of the line that
// has changed since it was found, and only that range is searched again.
class TagPass {
  public:
    TagPass(std::string& line, TextCursor& cursor, PageSaveState& save)
        : text_(std::move(line)), cursor_(cursor), save_(save) {
        // What earlier lines found of the text still unread.
        for (std::size_t i = 0; i < kTagEndCharacters.size() && !cursor_.empty(); ++i) {
            const auto [first, last] = save_.stretches_without_tag_ends[i];
            if (last != nullptr && last > cursor_.data()) {
                tag_end_unmatched_[i].Set(PeekPosition(std::max(first, cursor_.data())),
                                          PeekPosition(last));
            }
        }
    }

    std::string Run() && {
        LocateAll();
        for (;;) {
            Kind next = kKindCount;
            for (int kind = 0; kind < kKindCount; ++kind) {
                if (classic_done_ && kind != kTag) continue;
                const std::size_t position = occurrences_[kind].position;
                if (position != kNone &&
                    (next == kKindCount || position < occurrences_[next].position)) {
                    next = static_cast<Kind>(kind);
                }
            }
            if (next == kKindCount) break;

            const std::size_t at = occurrences_[next].position;
            tag_changed_line_ = false;
            Handle(next, at);
            Occurrence& handled = occurrences_[next];
            handled = Occurrence{.position = kNone,
                                 .unhandled_from = at + 1,
                                 .changed = true,
                                 .unbounded = true,
                                 .changed_from = at + 1};
            // The classic kinds go round as if tags of today were not looked at: they are looked
            // for again (and a cut tag joined) once per round of theirs, and they end when a round
            // of theirs finds none. A tag of today that changed the line, or joined lines to it,
            // gives them the new text to look at.
            if (next == kTag && !tag_changed_line_) {
                Locate(kTag);
            } else {
                if (next == kTag) classic_done_ = false;
                LocateAll();
            }
        }
        KeepStretchesWithoutTagEnds();
        return std::move(text_).Release();
    }

  private:
    // Where the unread text's byte `address` stands in the line followed by that text.
    std::size_t PeekPosition(const char* address) const {
        return text_.size() + static_cast<std::size_t>(address - cursor_.data());
    }

    // Hands the part of each stretch that lies in the unread text on to the next lines' passes.
    void KeepStretchesWithoutTagEnds() {
        const std::size_t size = text_.size();
        for (std::size_t i = 0; i < kTagEndCharacters.size() && !cursor_.empty(); ++i) {
            const UnmatchedStretch& stretch = tag_end_unmatched_[i];
            const std::size_t from = std::max(stretch.from(), size);
            const std::size_t to = std::min(stretch.to(), size + cursor_.size());
            if (to <= from) continue;
            save_.stretches_without_tag_ends[i] = {cursor_.data() + (from - size),
                                                   cursor_.data() + (to - size)};
        }
    }

    bool Active(Kind kind) const {
        if (kind == kTag) return save_.services.modern_parts;
        // Frames the reading marked are known by their tags of today, <frame> and <iframe> alike.
        if (kind == kFrame) return !marked_frames_;
        return !save_.resources.no_download;
    }

    void LocateAll() {
        for (int kind = 0; kind < kKindCount; ++kind) Locate(static_cast<Kind>(kind));
        classic_done_ =
            classic_done_ || std::all_of(occurrences_.begin(), occurrences_.begin() + kTag,
                                         [](const Occurrence& o) { return o.position == kNone; });
    }

    // Brings the kind's current occurrence up to date with the line; a kind with none left whose
    // tag is cut by the end of the line gets one more line joined and one more look.
    void Locate(Kind kind) {
        if (!Active(kind)) return;
        LookAgain(kind);
        if (occurrences_[kind].position == kNone && !kMarkers[kind].cut_marker.empty() &&
            text_.EndsWithCaseless(kMarkers[kind].cut_marker) && JoinLine()) {
            LookAgain(kind);
        }
    }

    void LookAgain(Kind kind) {
        Occurrence& o = occurrences_[kind];
        if (!o.changed) return;
        o.changed = false;
        const std::size_t from = std::max(o.changed_from, o.unhandled_from);
        if (o.position != kNone) {
            if (o.position < o.changed_from) return;
            const std::size_t earlier = FindMarker(kind, from, o.position);
            if (earlier != kNone) o.position = earlier;
        } else {
            o.position = FindMarker(kind, from, o.unbounded ? kNone : o.changed_to);
        }
    }

    // The first occurrence of the kind starting in [from, to); `to` may be kNone.
    std::size_t FindMarker(Kind kind, std::size_t from, std::size_t to) const {
        if (kind != kTag) return text_.Find(kMarkers[kind].marker, from, to);
        // Most tags are none of today's: they are passed over here, a byte at a time only after
        // a "<".
        for (;;) {
            const std::size_t open = text_.FindFirstOf("<", from);
            if (open == kNone || open >= to) return kNone;
            if (MayOpenTagOfToday(open)) return open;
            from = open + 1;
        }
    }

    // False when the "<" at `open` surely opens no tag of today; a name cut by the end of the
    // line may still be one.
    bool MayOpenTagOfToday(std::size_t open) const {
        char name[kLongestTagOfTodayName + 1];
        std::size_t length = 0;
        for (std::size_t i = open + 1;; ++i) {
            if (i >= text_.size()) return true;
            const char c = text_.at(i);
            if (EndsTagName(c)) break;
            if (length == sizeof name) return false;
            name[length++] = AsciiUpper(c);
        }
        const std::string_view upper_name(name, length);
        return IsTagOfTodayName(upper_name) ||
               (marked_frames_ && (upper_name == "FRAME" || upper_name == "IFRAME"));
    }

    // Tells every kind that [at, at + old_length) of the line is now `new_length` bytes of other
    // text.
    void NoteChange(std::size_t at, std::size_t old_length, std::size_t new_length) {
        for (int kind = 0; kind < kKindCount; ++kind) {
            Occurrence& o = occurrences_[kind];
            const std::size_t length = kMarkers[kind].marker.size();
            const std::size_t from = at >= length - 1 ? at - length + 1 : 0;
            const std::size_t to = at + new_length;
            const auto shifted = [&](std::size_t position) {
                return position - old_length + new_length;
            };
            bool lost = false;
            if (o.position != kNone && o.position + length > at) {
                if (o.position >= at + old_length) {
                    o.position = shifted(o.position);
                } else {
                    o.position = kNone;  // the change went through the marker
                    lost = true;
                }
            }
            if (!o.changed) {
                o.changed = true;
                o.unbounded = lost;
                o.changed_from = from;
                o.changed_to = to;
                continue;
            }
            if (!o.unbounded) {
                std::size_t end = o.changed_to;
                if (end >= at + old_length) {
                    end = shifted(end);
                } else if (end > at) {
                    end = to;
                }
                o.changed_to = std::max(end, to);
            }
            o.changed_from = std::min(o.changed_from, from);
            o.unbounded = o.unbounded || lost;
        }
    }

    // Appends the next line, read through the link pass. False when no text was left.
    bool JoinLine() {
        if (cursor_.empty()) return false;
        const std::size_t unread = cursor_.size();
        const std::string next = RewriteHrefLinks(cursor_, save_.context, save_.resources);
        const std::size_t old_size = text_.size();
        text_.Append(next);
        NoteChange(old_size, 0, next.size());
        for (UnmatchedStretch* stretch :
             {&source_unmatched_, &quote_unmatched_, &value_end_unmatched_}) {
            stretch->Changed(old_size, 0, next.size());
        }
        // Where the line and the unread text are read as one, the lines taken became `next`.
        for (UnmatchedStretch& stretch : tag_end_unmatched_) {
            stretch.Changed(old_size, unread - cursor_.size(), next.size());
        }
        return true;
    }

    // The first position at or after `from` where the source marker starts, joining lines while
    // there is none; kNone when the text runs out first.
    std::size_t FindSourceJoining(std::size_t from) {
        const std::size_t length = kSourceMarker.size();
        for (;;) {
            const std::size_t found = source_unmatched_.Search(
                from, text_.size() >= length ? text_.size() - length + 1 : 0,
                [&](std::size_t at, std::size_t to) { return text_.Find(kSourceMarker, at, to); });
            if (found != kNone || !JoinLine()) return found;
        }
    }

    // The first position at or after `from` that holds one of `characters`, joining lines while
    // there is none; `stretch` is what is known of where they are not.
    std::size_t FindFirstOfJoining(std::string_view characters, std::size_t from,
                                   UnmatchedStretch& stretch) {
        for (;;) {
            const std::size_t found =
                stretch.Search(from, text_.size(), [&](std::size_t at, std::size_t to) {
                    return text_.FindFirstOf(characters, at, to);
                });
            if (found != kNone || !JoinLine()) return found;
        }
    }

    void Replace(std::size_t at, std::size_t length, const std::string& text) {
        text_.Replace(at, length, text);
        NoteChange(at, length, text.size());
        for (UnmatchedStretch* stretch :
             {&source_unmatched_, &quote_unmatched_, &value_end_unmatched_}) {
            stretch->Changed(at, length, text.size());
        }
        for (UnmatchedStretch& stretch : tag_end_unmatched_)
            stretch.Changed(at, length, text.size());
    }

    // The first position at or after `from` in the line followed by the unread text that holds
    // kTagEndCharacters[which]; kNone when there is none.
    std::size_t FindTagEndPeeking(std::size_t which, std::size_t from) {
        const char c = kTagEndCharacters[which];
        const std::size_t size = text_.size();
        return tag_end_unmatched_[which].Search(
            from, size + cursor_.size(), [&](std::size_t at, std::size_t to) {
                if (at < size) {
                    const std::size_t found = text_.FindFirstOf({&c, 1}, at, to);
                    // A range that ends within the line is not looked for in the unread text.
                    if (found != kNone || to <= size) return found;
                }
                const std::size_t start = std::max(at, size) - size;
                const std::size_t found =
                    cursor_.substr(0, to == kNone ? kNone : to - size).find(c, start);
                return found == kNone ? kNone : found + size;
            });
    }

    // The same in the line alone, joining lines while there is none.
    std::size_t FindTagEndJoining(std::size_t which, std::size_t from) {
        const char c = kTagEndCharacters[which];
        for (;;) {
            const std::size_t found = tag_end_unmatched_[which].Search(
                from, text_.size(), [&](std::size_t at, std::size_t to) {
                    return text_.FindFirstOf({&c, 1}, at, to);
                });
            if (found != kNone || !JoinLine()) return found;
        }
    }

    static std::size_t TagEndIndex(char c) {
        return static_cast<std::size_t>(
            std::find(kTagEndCharacters.begin(), kTagEndCharacters.end(), c) -
            kTagEndCharacters.begin());
    }

    void Handle(Kind kind, std::size_t at) {
        switch (kind) {
            case kFrame:
                HandleFrame(at);
                break;
            case kImage:
                HandleImage(at);
                break;
            case kBackground:
                HandleBackground(at);
                break;
            case kTag:
                HandleTag(at);
                break;
            case kKindCount:
                break;
        }
    }

    void HandleFrame(std::size_t at) {
        const std::size_t source = FindSourceJoining(at);
        if (source == kNone) return;
        if (save_.frame_index >= save_.frame_count || save_.frame_unreadable) return;
        const std::size_t value_start = source + kSourceMarker.size();
        const std::size_t value_end = FindFirstOfJoining("\"", value_start, quote_unmatched_);
        if (value_end != kNone) {
            const std::string reference =
                CaptureFrame(text_.Substr(value_start, value_end - value_start), save_);
            if (!reference.empty()) {
                Replace(value_start, value_end - value_start, reference);
                // A source the line reader made inert (javascript:) now names the saved copy of
                // what it made, which runs nothing.
                const std::size_t prefix = kInertAttributePrefix.size();
                if (source >= prefix &&
                    text_.Find(kUpperInertPrefix, source - prefix, source - prefix + 1) != kNone) {
                    Replace(source - prefix, prefix, "");
                }
            }
        }
        // A frame tag whose value never ends uses up its frame all the same.
        ++save_.frame_index;
    }

    void HandleImage(std::size_t at) {
        const std::size_t source = FindSourceJoining(at);
        if (source == kNone) return;
        const std::size_t value_start = source + kSourceMarker.size();
        const std::size_t value_end = FindFirstOfJoining("\"", value_start, quote_unmatched_);
        if (value_end == kNone) return;
        StoreResource(value_start, value_end);
    }

    void HandleBackground(std::size_t at) {
        std::size_t value_start = at + kMarkers[kBackground].marker.size();
        std::size_t value_end;
        if (value_start < text_.size() && text_.at(value_start) == '"') {
            ++value_start;
            value_end = FindFirstOfJoining("\"", value_start, quote_unmatched_);
        } else {
            // Only a blank or the end of the tag ends an unquoted value.
            value_end = FindFirstOfJoining(" >", value_start, value_end_unmatched_);
        }
        if (value_end == kNone) return;
        StoreResource(value_start, value_end);
    }

    // The line and, past its end, the rest of the document as it stands, unread: a tag cut by the
    // end of the line is looked at whole without joining lines, which would drop their breaks.
    class PeekText final : public TagText {
      public:
        explicit PeekText(TagPass& pass) : pass_(pass) {}
        bool Has(std::size_t index) override {
            return index < pass_.text_.size() + pass_.cursor_.size();
        }
        char At(std::size_t index) const override {
            const std::size_t size = pass_.text_.size();
            return index < size ? pass_.text_.at(index) : pass_.cursor_[index - size];
        }
        std::size_t Find(char c, std::size_t from) override {
            return pass_.FindTagEndPeeking(TagEndIndex(c), from);
        }

      private:
        TagPass& pass_;
    };

    // The line, joined with the next lines while a tag goes on past its end.
    class JoiningText final : public TagText {
      public:
        explicit JoiningText(TagPass& pass) : pass_(pass) {}
        bool Has(std::size_t index) override {
            while (index >= pass_.text_.size()) {
                if (!pass_.JoinLine()) return false;
            }
            return true;
        }
        char At(std::size_t index) const override { return pass_.text_.at(index); }
        std::size_t Find(char c, std::size_t from) override {
            return pass_.FindTagEndJoining(TagEndIndex(c), from);
        }

      private:
        TagPass& pass_;
    };

    // A tag of a page of today: lines are joined to it only when it has something to change. A
    // tag within the line is read once; one that goes on past it is read again from the lines
    // joined to it, which the link pass may have changed.
    void HandleTag(std::size_t at) {
        const TagRules rules{.resources = save_.resources, .site_root = save_.context.SiteRoot};
        PeekText peek(*this);
        if (marked_frames_ && ReadMarkedFrameTag(peek, at)) {
            HandleMarkedFrame(at);
            return;
        }
        const TagReading reading(peek, at, rules);
        if (!reading.NeedsRewriting()) return;
        tag_changed_line_ = true;
        std::vector<TagEdit> edits;
        if (reading.End() < text_.size()) {
            edits = reading.Edits();
        } else {
            JoiningText joining(*this);
            const TagReading joined(joining, at, rules);
            if (joined.NeedsRewriting()) edits = joined.Edits();
        }
        for (const TagEdit& edit : edits) Replace(edit.at, edit.length, edit.text);
    }

    // Saves the frame the tag at `at` shows and points the tag at its page; the reading's marker
    // goes in every case. A frame that cannot be saved keeps its tag as written.
    void HandleMarkedFrame(std::size_t at) {
        tag_changed_line_ = true;
        JoiningText joining(*this);
        const std::optional<MarkedFrameTag> frame = ReadMarkedFrameTag(joining, at);
        std::string reference;
        if (frame && !save_.frame_unreadable) {
            reference = CaptureMarkedFrame(frame->source_value, frame->number, save_);
        }
        for (const TagEdit& edit : PointMarkedFrameTag(joining, at, reference)) {
            Replace(edit.at, edit.length, edit.text);
        }
    }

    // Stores the image or background whose value stands at [start, end) of the line and points
    // the value at the local copy.
    void StoreResource(std::size_t start, std::size_t end) {
        const DocumentResources& resources = save_.resources;
        if (resources.store == nullptr) return;
        // A data: image is kept inline, and nothing else that is kept can be fetched.
        const MarkupUrl url =
            ReadMarkupUrl(text_.Substr(start, end - start), resources.document_url,
                          save_.context.SiteRoot, resources.scheme_relative);
        if (url.kept) return;
        if (const std::optional<std::string> local = LocalCopyOf(url, resources)) {
            Replace(start, end - start, *local);
        }
    }

    GapText text_;
    TextCursor& cursor_;
    PageSaveState& save_;
    // The reading marked the frames of the page (only with the parts of today).
    const bool marked_frames_ = save_.services.modern_parts && save_.document.MarksFrames();
    std::array<Occurrence, kKindCount> occurrences_;
    // Set once a round of the classic kinds found none of them: they are not looked for again.
    bool classic_done_ = false;
    // Set when the tag of today just handled changed the line or joined lines to it.
    bool tag_changed_line_ = false;
    // Where the searches that join lines are known to find nothing.
    UnmatchedStretch source_unmatched_{kSourceMarker.size()};
    UnmatchedStretch quote_unmatched_;
    UnmatchedStretch value_end_unmatched_;
    // The same for the reading of tags of today, in the line followed by the unread text.
    std::array<UnmatchedStretch, kTagEndCharacters.size()> tag_end_unmatched_;
};

}  // namespace

void ResourceTagPass(std::string& line, TextCursor& cursor, PageSaveState& save) {
    line = TagPass(line, cursor, save).Run();
}
