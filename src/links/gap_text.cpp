#include "links/gap_text.h"

#include <algorithm>
#include <cstring>

#include "links/caseless.h"

std::size_t GapText::Find(std::string_view marker, std::size_t from, std::size_t to) const {
    const std::size_t length = marker.size();
    if (size() < length) return kNone;
    const std::size_t limit = std::min(to, size() - length + 1);
    if (from >= limit) return kNone;
    const std::string_view before(buffer_.data(), gap_begin_);
    const std::string_view after(buffer_.data() + gap_end_, buffer_.size() - gap_end_);
    if (from < gap_begin_) {
        const std::size_t s = FindCaseless(
            before.substr(0, std::min(before.size(), limit + length - 1)), marker, from);
        if (s != kNone) return s;
    }
    // Starts that straddle the gap.
    for (std::size_t s = std::max(from, gap_begin_ >= length ? gap_begin_ - length + 1 : 0);
         s < std::min(gap_begin_, limit); ++s) {
        if (MatchesAt(marker, s)) return s;
    }
    const std::size_t start = std::max(from, gap_begin_);
    if (start >= limit) return kNone;
    const std::size_t s =
        FindCaseless(after.substr(0, limit - gap_begin_ + length - 1), marker, start - gap_begin_);
    return s == kNone ? kNone : s + gap_begin_;
}

std::size_t GapText::FindFirstOf(std::string_view characters, std::size_t from) const {
    if (from < gap_begin_) {
        const std::size_t s =
            std::string_view(buffer_.data(), gap_begin_).find_first_of(characters, from);
        if (s != std::string_view::npos) return s;
    }
    const std::string_view after(buffer_.data() + gap_end_, buffer_.size() - gap_end_);
    const std::size_t s =
        after.find_first_of(characters, from > gap_begin_ ? from - gap_begin_ : 0);
    return s == std::string_view::npos ? kNone : s + gap_begin_;
}

bool GapText::EndsWithCaseless(std::string_view marker) const {
    return size() >= marker.size() && MatchesAt(marker, size() - marker.size());
}

std::string GapText::Substr(std::size_t pos, std::size_t length) const {
    std::string text;
    text.reserve(length);
    const std::size_t end = pos + length;
    // At most two runs: before the gap and after it.
    if (pos < gap_begin_) {
        text.append(buffer_, pos, std::min(end, gap_begin_) - pos);
        pos = std::min(end, gap_begin_);
    }
    if (pos < end) text.append(buffer_, pos + (gap_end_ - gap_begin_), end - pos);
    return text;
}

void GapText::Replace(std::size_t pos, std::size_t length, std::string_view text) {
    MoveGapTo(pos);
    gap_end_ += length;
    if (gap_end_ - gap_begin_ < text.size()) {
        // Room for this and for many more replacements that grow the line: the room the buffer
        // already has when it is enough for a good many, else a larger buffer.
        const std::size_t needed = text.size() - (gap_end_ - gap_begin_);
        const std::size_t spare = buffer_.capacity() - buffer_.size();
        const std::size_t grow = spare >= needed + size() / 8 ? spare : needed + size() / 4 + 64;
        buffer_.insert(gap_end_, grow, '\0');
        gap_end_ += grow;
    }
    std::memcpy(buffer_.data() + gap_begin_, text.data(), text.size());
    gap_begin_ += text.size();
}

std::string GapText::Release() && {
    MoveGapTo(size());
    buffer_.resize(gap_begin_);
    return std::move(buffer_);
}

bool GapText::MatchesAt(std::string_view marker, std::size_t pos) const {
    for (std::size_t i = 0; i < marker.size(); ++i) {
        if (AsciiUpper(at(pos + i)) != marker[i]) return false;
    }
    return true;
}

void GapText::MoveGapTo(std::size_t pos) {
    const std::size_t gap = gap_end_ - gap_begin_;
    if (pos < gap_begin_) {
        std::memmove(buffer_.data() + pos + gap, buffer_.data() + pos, gap_begin_ - pos);
    } else if (pos > gap_begin_) {
        std::memmove(buffer_.data() + gap_begin_, buffer_.data() + gap_end_, pos - gap_begin_);
    }
    gap_begin_ = pos;
    gap_end_ = pos + gap;
}
