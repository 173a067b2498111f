#pragma once

// What a pass knows of where a search of its line finds nothing. The tag pass looks again and
// again for what may never come (a tag's end, a value's closing quote), from many places; a
// search from inside the known stretch goes on from its end, so that the text is read once rather
// than once for each look.

#include <algorithm>
#include <cstddef>
#include <string>

// A stretch of a text in which a search (for a marker `match_length` long) is known to find
// nothing, kept up to date as the text changes.
class UnmatchedStretch {
  public:
    static constexpr std::size_t kNone = std::string::npos;

    explicit UnmatchedStretch(std::size_t match_length = 1) : match_length_(match_length) {}

    // The first match at or after `from`: `find(from, to)` gives the first starting in [from, to)
    // (`to` may be kNone), or kNone; `end` is where a search that finds none has read to.
    template <typename Find>
    std::size_t Search(std::size_t from, std::size_t end, const Find& find) {
        std::size_t at = from;
        if (at < from_ && from_ < to_) {
            const std::size_t found = find(at, from_);
            if (found != kNone) {
                Note(from, found);
                return found;
            }
            at = to_;
        } else if (from_ <= at && at < to_) {
            at = to_;
        }
        const std::size_t found = find(at, kNone);
        Note(from, found == kNone ? std::max(at, end) : found);
        return found;
    }

    // [at, at + old_length) of the text is now `new_length` bytes of other text.
    void Changed(std::size_t at, std::size_t old_length, std::size_t new_length) {
        const std::size_t touched = at >= match_length_ - 1 ? at - match_length_ + 1 : 0;
        if (to_ <= from_ || to_ <= touched) return;
        if (from_ >= at + old_length) {
            from_ = from_ - old_length + new_length;
            to_ = to_ - old_length + new_length;
        } else if (to_ > at + old_length) {
            // What lies after the change is kept: the passes go on from there.
            from_ = at + new_length;
            to_ = to_ - old_length + new_length;
        } else {
            to_ = std::max(from_, touched);
        }
    }

    // The stretch [from, to); empty when from() >= to().
    std::size_t from() const { return from_; }
    std::size_t to() const { return to_; }
    void Set(std::size_t from, std::size_t to) {
        from_ = from;
        to_ = to;
    }

  private:
    // Nothing starts in [from, to).
    void Note(std::size_t from, std::size_t to) {
        if (from < from_ || from > to_) from_ = from;
        to_ = std::max(from_, to);
    }

    std::size_t match_length_;
    std::size_t from_ = 0;
    std::size_t to_ = 0;
};
