/*
 * Holds one line as before_ followed by the tail of after_ that begins at after_start_. Replace
 * moves the gap to the edit point with MoveGapTo, drops the replaced bytes by advancing
 * after_start_, and appends the new text to before_. Searches run over each half separately and
 * test only the few starts that straddle the seam one byte at a time. Release joins the two halves
 * once, at the end.
 */
#include "links/gap_text.h"

#include <algorithm>
#include <cstring>

#include "links/caseless.h"

std::size_t GapText::Find(std::string_view marker, std::size_t from, std::size_t to) const {
    const std::size_t length = marker.size();
    if (size() < length) return kNone;
    // limit is one past the last start at which the marker fits and still starts before `to`. For
    // example, size 10 with a 3-byte marker allows starts 0 to 7, so limit is 8.
    const std::size_t limit = std::min(to, size() - length + 1);
    if (from >= limit) return kNone;
    const std::string_view before = Before();
    const std::string_view after = After();
    const std::size_t seam = before.size();
    if (from < seam) {
        // before is cut to limit + length - 1 bytes, so any match found in it starts below limit.
        const std::size_t s = FindCaseless(
            before.substr(0, std::min(before.size(), limit + length - 1)), marker, from);
        if (s != kNone) return s;
    }
    // Starts that straddle the gap.
    for (std::size_t s = std::max(from, seam >= length ? seam - length + 1 : 0);
         s < std::min(seam, limit); ++s) {
        if (MatchesAt(marker, s)) return s;
    }
    const std::size_t start = std::max(from, seam);
    if (start >= limit) return kNone;
    // The after part is cut the same way, the start is mapped into after's coordinates, and a
    // match found there is shifted back by seam.
    const std::size_t s =
        FindCaseless(after.substr(0, limit - seam + length - 1), marker, start - seam);
    return s == kNone ? kNone : s + seam;
}

namespace {

// find_first_of looks each character of the text up in `characters`, one call per byte; a single
// character is searched for with memchr instead, which is what most callers ask for.
std::size_t FindAny(std::string_view text, std::string_view characters, std::size_t from) {
    if (characters.size() == 1) return text.find(characters.front(), from);
    return text.find_first_of(characters, from);
}

}  // namespace

std::size_t GapText::FindFirstOf(std::string_view characters, std::size_t from,
                                 std::size_t to) const {
    const std::size_t end = std::min(to, size());
    if (from >= end) return kNone;
    const std::string_view before = Before();
    if (from < before.size()) {
        const std::size_t s =
            FindAny(before.substr(0, std::min(end, before.size())), characters, from);
        if (s != std::string_view::npos) return s;
    }
    if (end <= before.size()) return kNone;
    const std::size_t s = FindAny(After().substr(0, end - before.size()), characters,
                                  from > before.size() ? from - before.size() : 0);
    return s == std::string_view::npos ? kNone : s + before.size();
}

bool GapText::EndsWithCaseless(std::string_view marker) const {
    return size() >= marker.size() && MatchesAt(marker, size() - marker.size());
}

std::string GapText::Substr(std::size_t pos, std::size_t length) const {
    std::string text;
    text.reserve(length);
    // The caller must keep pos + length within size().
    const std::size_t end = pos + length;
    const std::size_t seam = before_.size();
    if (pos < seam) {
        text.append(before_, pos, std::min(end, seam) - pos);
        pos = std::min(end, seam);
    }
    if (pos < end) text.append(after_, after_start_ + pos - seam, end - pos);
    return text;
}

void GapText::Replace(std::size_t pos, std::size_t length, std::string_view text) {
    // An empty before_ together with a zero after_start_ means nothing has been moved or skipped
    // yet. For example, a 1000-byte line reserves 1250 bytes plus the new text.
    if (before_.empty() && after_start_ == 0) {
        // The first change: room for the whole line and for many changes that grow it.
        before_.reserve(after_.size() + after_.size() / 4 + text.size());
    }
    MoveGapTo(pos);
    // With the gap now at pos, the `length` replaced bytes are the first ones of the after part,
    // so skipping them removes them without moving any bytes.
    after_start_ += length;
    before_.append(text);
}

std::string GapText::Release() && {
    // When nothing was ever moved into before_, the result is after_ with its skipped prefix
    // erased, which avoids copying the whole line.
    if (before_.empty()) {
        after_.erase(0, after_start_);
        return std::move(after_);
    }
    before_.append(after_, after_start_);
    return std::move(before_);
}

bool GapText::MatchesAt(std::string_view marker, std::size_t pos) const {
    for (std::size_t i = 0; i < marker.size(); ++i) {
        // Only the text's byte is upper-cased, so the marker must already be written in upper
        // case.
        if (AsciiUpper(at(pos + i)) != marker[i]) return false;
    }
    return true;
}

void GapText::MoveGapTo(std::size_t pos) {
    const std::size_t seam = before_.size();
    if (pos > seam) {
        // Moving forward copies the bytes between the seam and pos to the end of before_, so edits
        // made from left to right copy each byte once.
        before_.append(after_, after_start_, pos - seam);
        after_start_ += pos - seam;
    } else if (pos < seam) {
        // Back over text already passed: it goes in front of the rest again, into the room the
        // passed text left there when there is enough.
        const std::size_t back = seam - pos;
        // after_start_ bytes at the front of after_ are already consumed. For example, with seam
        // 10, pos 6 and after_start_ 4, the 4 bytes before_[6, 10) go back into after_[0, 4).
        if (after_start_ >= back) {
            after_start_ -= back;
            std::memcpy(after_.data() + after_start_, before_.data() + pos, back);
        } else {
            // When there is too little room, the consumed prefix is replaced by the bytes being
            // moved back, which shifts the rest of after_.
            after_.replace(0, after_start_, before_, pos, back);
            after_start_ = 0;
        }
        before_.resize(pos);
    }
}
