/*
 * Streams page text through an HTML-like state machine that finds style element contents and
 * double-quoted style attribute values, and hands each, once its end is seen, to
 * StyleSheets::RewritePageStyle. Feed appends a piece to text_, and Scan moves pos_ on until it
 * needs more bytes. When a style region opens, held_ and held_from_ mark its start, and Release
 * gives back only text before both pos_ and held_from_, keeping the rest for the next piece.
 * RewriteHeld splices the rewritten style into text_ and returns its new end, where scanning goes
 * on. Finish scans with at_end set, so nothing waits for more text.
 */
#include "capture/inline_style_pass.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "base/text.h"
#include "links/character_references.h"
#include "links/style_sheets.h"

namespace {

constexpr std::size_t kNone = std::string::npos;

// Elements whose text is not markup; their end tag alone ends them.
constexpr std::array<std::string_view, 10> kRawTextElements = {
    "style",    "script",   "xmp",      "iframe", "noembed",
    "noframes", "noscript", "textarea", "title",  "plaintext"};

}  // namespace

std::string InlineStylePass::Feed(std::string text) {
    // Most pieces come when nothing is held back: they are taken over, not copied.
    if (text_.empty()) {
        text_ = std::move(text);
    } else {
        text_.append(text);
    }
    // With at_end false, a construct cut by the end of this piece leaves pos_ at its start, to be
    // read again with the next piece.
    Scan(/*at_end=*/false);
    return Release(/*at_end=*/false);
}

std::string InlineStylePass::Finish() {
    Scan(/*at_end=*/true);
    // A style element the page never closes runs to its end, as in the browser.
    if (held_ == Held::kElement) RewriteHeld(text_.size());
    // An attribute value whose closing quote never came is given back as written, without
    // rewriting.
    held_ = Held::kNothing;
    return Release(/*at_end=*/true);
}

// Example: text_ holds 100 bytes, pos_ is 100 and a style element is held from 60: the first 60
// bytes go out, text_ keeps 40, pos_ becomes 40 and held_from_ 0.
std::string InlineStylePass::Release(bool at_end) {
    std::size_t ready = at_end ? text_.size() : pos_;
    if (held_ != Held::kNothing) ready = std::min(ready, held_from_);
    std::string out;
    // When everything is ready the buffer is moved out whole instead of copied.
    if (ready == text_.size()) {
        out = std::move(text_);
        text_.clear();
    } else {
        out = text_.substr(0, ready);
        text_.erase(0, ready);
    }
    // At the end `ready` can exceed pos_, and the min keeps this unsigned subtraction from
    // wrapping.
    pos_ -= std::min(pos_, ready);
    if (held_ != Held::kNothing) held_from_ -= ready;
    return out;
}

// Element text goes to the sheets as written; an attribute value first has its character
// references decoded, and the result is encoded again for the quoted value. held_ is cleared
// whether or not anything was rewritten.
std::size_t InlineStylePass::RewriteHeld(std::size_t end) {
    const std::string_view held = std::string_view(text_).substr(held_from_, end - held_from_);
    std::optional<std::string> rewritten;
    if (held_ == Held::kElement) {
        rewritten = sheets_.RewritePageStyle(held, base_url_);
    } else if (std::optional<std::string> style =
                   sheets_.RewritePageStyle(DecodeCharacterReferences(held), base_url_)) {
        rewritten = AttributeText(*style, /*keep_references=*/false);
    }
    held_ = Held::kNothing;
    // No rewriting leaves the text as it was, ending where it ended.
    if (!rewritten) return end;
    text_.replace(held_from_, end - held_from_, *rewritten);
    // Example: a held value from 10 to 30 rewritten to 25 bytes gives 35, where the closing quote
    // or "</" now stands.
    return held_from_ + rewritten->size();
}

// `wait` puts pos_ back on the "<" so the next piece is read together with it; at the end, a "<"
// with nothing after it is plain text.
bool InlineStylePass::AfterOpeningBracket(std::size_t open, bool at_end) {
    const auto wait = [&] {
        pos_ = open;
        return false;
    };
    if (open + 1 >= text_.size()) {
        if (!at_end) return wait();
        pos_ = text_.size();
        return true;
    }
    const char next = text_[open + 1];
    if (next == '!') {
        // Fewer than four bytes would let "<!--" pass for a bogus comment, so the pass waits for
        // them; at the end the shorter text simply fails the compare.
        if (open + 4 > text_.size() && !at_end) return wait();
        if (text_.compare(open, 4, "<!--") == 0) {
            state_ = State::kComment;
            pos_ = open + 4;
        } else {
            state_ = State::kBogusComment;
            pos_ = open + 2;
        }
    } else if (next == '/' || next == '?') {
        // An end tag holds nothing to rewrite; reading on to its ">" is enough.
        state_ = State::kBogusComment;
        pos_ = open + 2;
    } else if (IsAsciiLetter(next)) {
        // A letter starts a tag name, which is gathered in lower case so it can be matched against
        // the raw-text list.
        state_ = State::kTagName;
        tag_name_.clear();
        pos_ = open + 1;
    } else {
        pos_ = open + 1;  // a "<" that opens nothing is text
    }
    return true;
}

// Called just after a start tag's ">". A raw-text element switches reading to its end tag; a style
// element is also held from pos_, the byte after ">", so "<style>a{}" holds from "a".
void InlineStylePass::EndOfStartTag() {
    state_ = State::kData;
    if (std::find(kRawTextElements.begin(), kRawTextElements.end(), tag_name_) ==
        kRawTextElements.end()) {
        return;
    }
    state_ = State::kRawText;
    raw_text_end_ = tag_name_;
    if (tag_name_ == "style") {
        held_ = Held::kElement;
        held_from_ = pos_;
    }
}

// The caller ensures the name fits before the end of text_; raw_text_end_ is lower case because
// tag_name_ is.
bool InlineStylePass::NamesElement(std::size_t at) const {
    for (std::size_t i = 0; i < raw_text_end_.size(); ++i) {
        if (AsciiLower(text_[at + i]) != raw_text_end_[i]) return false;
    }
    return true;
}

// Each state either consumes bytes by moving pos_ or returns when it cannot tell what comes next;
// state_ and the held mark carry over to the next call.
void InlineStylePass::Scan(bool at_end) {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        switch (state_) {
            case State::kData: {
                // Plain text is skipped in one search up to the next "<".
                const std::size_t open = text_.find('<', pos_);
                if (open == kNone) {
                    pos_ = text_.size();
                    return;
                }
                if (!AfterOpeningBracket(open, at_end)) return;
                break;
            }
            case State::kTagName:
                if (IsHtmlSpace(c) || c == '/') {
                    state_ = State::kInTag;
                } else if (c == '>') {
                    // A ">" right after the name closes a tag without attributes.
                    ++pos_;
                    EndOfStartTag();
                    break;
                } else {
                    tag_name_ += AsciiLower(c);
                }
                ++pos_;
                break;
            case State::kInTag:
                if (c == '>') {
                    ++pos_;
                    EndOfStartTag();
                } else if (IsHtmlSpace(c) || c == '/') {
                    ++pos_;
                } else {
                    attribute_name_.clear();
                    attribute_name_ += AsciiLower(c);  // even a first "=" belongs to the name
                    state_ = State::kAttributeName;
                    ++pos_;
                }
                break;
            case State::kAttributeName:
                if (c == '=') {
                    state_ = State::kBeforeValue;
                    ++pos_;
                } else if (IsHtmlSpace(c)) {
                    state_ = State::kAfterAttributeName;
                    ++pos_;
                } else if (c == '/' || c == '>') {
                    state_ = State::kInTag;
                } else {
                    attribute_name_ += AsciiLower(c);
                    ++pos_;
                }
                break;
            case State::kAfterAttributeName:
                if (IsHtmlSpace(c)) {
                    ++pos_;
                } else if (c == '=') {
                    state_ = State::kBeforeValue;
                    ++pos_;
                } else {
                    // Another attribute name or a ">" is left for kInTag to read on the same byte.
                    state_ = State::kInTag;
                }
                break;
            case State::kBeforeValue:
                if (IsHtmlSpace(c)) {
                    ++pos_;
                } else if (c == '"' || c == '\'') {
                    quote_ = c;
                    state_ = State::kQuotedValue;
                    ++pos_;
                    // Serialised markup quotes every value with '"', which the rewriting keeps.
                    if (c == '"' && attribute_name_ == "style") {
                        // Held from the value's first byte, so the closing quote stays out of it:
                        // style="color:red" is held from "c".
                        held_ = Held::kAttribute;
                        held_from_ = pos_;
                    }
                } else if (c == '>') {
                    ++pos_;
                    EndOfStartTag();
                } else {
                    // Unquoted values are read over and never rewritten.
                    state_ = State::kUnquotedValue;
                }
                break;
            case State::kQuotedValue: {
                // Without the quote everything is read, and the search goes on from there with the
                // next piece; a held value keeps its bytes back meanwhile.
                std::size_t close = text_.find(quote_, pos_);
                if (close == kNone) {
                    pos_ = text_.size();
                    return;
                }
                // RewriteHeld moves `close` to where the quote now stands.
                if (held_ == Held::kAttribute) close = RewriteHeld(close);
                pos_ = close + 1;
                state_ = State::kInTag;
                break;
            }
            case State::kUnquotedValue:
                if (IsHtmlSpace(c)) {
                    state_ = State::kInTag;
                } else if (c == '>') {
                    // A ">" in an unquoted value ends it and is left for kInTag to close the tag.
                    state_ = State::kInTag;
                    break;
                }
                ++pos_;
                break;
            case State::kComment: {
                // "-->" ends a comment, and so does "--!>".
                std::size_t from = pos_;
                std::size_t end = kNone;
                // Each "--" is tried in turn: "--x-->" fails at 0 and 1, then finds "-->" at 3 and
                // ends at 6.
                for (std::size_t dashes; (dashes = text_.find("--", from)) != kNone;
                     from = dashes + 1) {
                    if (text_.compare(dashes + 2, 1, ">") == 0) {
                        end = dashes + 3;
                        break;
                    }
                    if (text_.compare(dashes + 2, 2, "!>") == 0) {
                        end = dashes + 4;
                        break;
                    }
                    // A "--" too near the end to tell what follows stops the search until more
                    // text comes.
                    if (dashes + 4 > text_.size() && !at_end) break;
                }
                if (end == kNone) {
                    // The end of the text may cut an ending in two; look at those bytes again.
                    const std::size_t tail = text_.size() > 3 ? text_.size() - 3 : 0;
                    // The last three bytes are read again, never moving back before pos_: with 100
                    // bytes and no ending found, pos_ becomes 97, so "--!" there joins a ">" in
                    // the next piece.
                    pos_ = at_end ? text_.size() : std::max(pos_, tail);
                    return;
                }
                pos_ = end;
                state_ = State::kData;
                break;
            }
            case State::kBogusComment: {
                // Bogus comments, end tags and "<!" forms all end at their first ">".
                const std::size_t end = text_.find('>', pos_);
                if (end == kNone) {
                    pos_ = text_.size();
                    return;
                }
                pos_ = end + 1;
                state_ = State::kData;
                break;
            }
            case State::kRawText: {
                // Only "</" followed by this element's name and a blank, "/" or ">" ends raw text,
                // so "</styles>" does not end a style element.
                const std::size_t open = text_.find("</", pos_);
                if (open == kNone) {
                    // A "<" at the very end may start the end tag.
                    pos_ = text_.ends_with('<') && !at_end ? text_.size() - 1 : text_.size();
                    return;
                }
                const std::size_t name_end = open + 2 + raw_text_end_.size();
                // Too few bytes to check the name: the pass waits at "</". At the end, too short a
                // tail does not end the element.
                if (name_end >= text_.size() && !at_end) {
                    pos_ = open;
                    return;
                }
                const bool ends = name_end < text_.size() && NamesElement(open + 2) &&
                                  (IsHtmlSpace(text_[name_end]) || text_[name_end] == '/' ||
                                   text_[name_end] == '>');
                if (!ends) {
                    // The scan goes on just past this "<".
                    pos_ = open + 1;
                    break;
                }
                // The held style ends where "</" starts; after rewriting, the end tag lies at the
                // returned position and is read to its ">" as a bogus comment.
                const std::size_t end_tag = held_ == Held::kElement ? RewriteHeld(open) : open;
                pos_ = end_tag + 2;
                state_ = State::kBogusComment;
                break;
            }
        }
    }
}
