#pragma once

// A line of a page being rewritten in place: values are replaced one after another, mostly from
// left to right, in a line that may be megabytes long. A gap kept where the last change was makes
// each replacement cost the distance from the one before rather than the rest of the line, and
// markers are found in any letter case without an upper-cased copy. Both markup passes edit their
// lines through it.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

class GapText {
  public:
    static constexpr std::size_t kNone = std::string::npos;

    explicit GapText(std::string text) : after_(std::move(text)) {}

    std::size_t size() const { return before_.size() + after_.size() - after_start_; }
    char at(std::size_t i) const {
        return i < before_.size() ? before_[i] : after_[after_start_ + i - before_.size()];
    }

    // The first position in [from, to) at which `marker` (written in upper case) starts, in any
    // letter case; kNone when there is none. `to` may be kNone for the end of the text.
    std::size_t Find(std::string_view marker, std::size_t from, std::size_t to = kNone) const;
    // The first position in [from, to) that holds one of `characters`, or kNone. `to` may be
    // kNone for the end of the text.
    std::size_t FindFirstOf(std::string_view characters, std::size_t from,
                            std::size_t to = kNone) const;
    // True when the text ends with `marker` (written in upper case), in any letter case.
    bool EndsWithCaseless(std::string_view marker) const;

    std::string Substr(std::size_t pos, std::size_t length) const;
    // Replaces the `length` characters at `pos` by `text`.
    void Replace(std::size_t pos, std::size_t length, std::string_view text);
    void Append(std::string_view text) { after_.append(text); }
    // The edited text; the object is spent.
    std::string Release() &&;

  private:
    std::string_view Before() const { return before_; }
    std::string_view After() const { return std::string_view(after_).substr(after_start_); }
    bool MatchesAt(std::string_view marker, std::size_t pos) const;
    void MoveGapTo(std::size_t pos);

    // The text is before_, then after_ from after_start_ on; the gap lies between them. Edits
    // that go from left to right, as the passes' mostly do, copy each byte once into before_.
    std::string before_;
    std::string after_;
    std::size_t after_start_ = 0;
};
