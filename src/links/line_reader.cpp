#include "links/line_reader.h"

#include <array>
#include <optional>
#include <utility>

#include "base/text.h"
#include "links/caseless.h"
#include "links/page_context.h"

namespace {

constexpr std::string_view kScriptOpen = "<SCRIPT";
constexpr std::string_view kScriptClose = "</SCRIPT>";
constexpr std::string_view kCommentOpen = "<!-- ";
constexpr std::string_view kCommentClose = " -->";
constexpr std::string_view kCommentEnd = "-->";
constexpr std::string_view kBlankedCommentEnd = "   ";
constexpr std::string_view kScriptName = "SCRIPT";
constexpr std::string_view kUtf8 = "utf-8";

// Elements whose text is not markup: a "<!--" or "<script" inside them is text.
constexpr std::array<std::string_view, 7> kRawTextElements = {
    "style", "xmp", "iframe", "noembed", "noframes", "textarea", "title"};

constexpr std::size_t kNone = std::string_view::npos;

void AppendWithCommentEndsBlanked(std::string_view text, std::string& out) {
    size_t from = 0;
    for (size_t end; (end = text.find(kCommentEnd, from)) != std::string_view::npos;
         from = end + kCommentEnd.size()) {
        out.append(text.substr(from, end - from)).append(kBlankedCommentEnd);
    }
    out.append(text.substr(from));
}

// The position just after the end of the comment whose text starts at `from` ("-->", or "--!>"
// which browsers take as well); npos when the comment goes on past the line.
std::size_t CommentEnd(std::string_view text, std::size_t from) {
    for (std::size_t dashes; (dashes = text.find("--", from)) != kNone; from = dashes + 1) {
        const std::string_view rest = text.substr(dashes + 2);
        if (rest.starts_with('>')) return dashes + 3;
        if (rest.starts_with("!>")) return dashes + 4;
    }
    return kNone;
}

// True when an attribute value holding a document (a frame's srcdoc) may run code: it holds a
// script tag (its "<" maybe written as a reference, which ends in ";"), a javascript: URL or an
// event-handler attribute.
bool HoldsScript(std::string_view value) {
    for (std::size_t at = 0; (at = FindCaseless(value, kScriptName, at)) != kNone; ++at) {
        if (at > 0 && (value[at - 1] == '<' || value[at - 1] == ';')) return true;
        if (at >= 4 && EqualsCaseless(value.substr(at - 4, 4), "JAVA") &&
            value.substr(at + kScriptName.size()).starts_with(':')) {
            return true;
        }
    }
    for (std::size_t at = 0; (at = FindCaseless(value, "ON", at)) != kNone; ++at) {
        // "on" opens an attribute name after a blank, a quote (maybe written as a reference, which
        // ends in ";") or a slash.
        if (at > 0 && !IsHtmlSpace(value[at - 1]) && value[at - 1] != '"' &&
            value[at - 1] != '\'' && value[at - 1] != ';' && value[at - 1] != '/') {
            continue;
        }
        std::size_t end = at + 2;
        while (end < value.size() && IsAsciiLetter(value[end])) ++end;
        if (end == at + 2) continue;
        while (end < value.size() && IsHtmlSpace(value[end])) ++end;
        if (end < value.size() && value[end] == '=') return true;
    }
    return false;
}

// Where the character set named in a Content-Type value ("text/html; charset=gb2312") stands in
// it: {start, length}; {npos, 0} when it names none.
std::pair<std::size_t, std::size_t> CharsetInContentType(std::string_view value) {
    for (std::size_t at = 0; (at = FindCaseless(value, "CHARSET", at)) != kNone;) {
        std::size_t i = at + 7;
        while (i < value.size() && IsHtmlSpace(value[i])) ++i;
        if (i >= value.size() || value[i] != '=') {
            at = i;
            continue;
        }
        ++i;
        while (i < value.size() && IsHtmlSpace(value[i])) ++i;
        char quote = 0;
        if (i < value.size() && (value[i] == '"' || value[i] == '\'')) quote = value[i++];
        std::size_t end = i;
        while (end < value.size() && value[end] != quote && value[end] != ';' &&
               (quote != 0 || !IsHtmlSpace(value[end]))) {
            ++end;
        }
        return {i, end - i};
    }
    return {kNone, 0};
}

bool IsUtf8Name(std::string_view name) {
    return EqualsCaseless(name, "UTF-8") || EqualsCaseless(name, "UTF8");
}

// One forward pass over a line that makes the page's code inert: it wraps script blocks in
// comments, renames what else would run (event-handler attributes, javascript: frame sources,
// srcdoc documents holding scripts) with kInertAttributePrefix, and makes character-set
// declarations name UTF-8, the encoding every saved page is written in. Comments, raw-text
// elements and attribute values are skipped as browsers skip them, so that nothing inside them is
// taken for a tag. The output is built only once something changes.
class MarkupPass {
  public:
    MarkupPass(std::string_view text, PageContext& context) : text_(text), context_(context) {}

    // The line rewritten, or nothing when it stays as it is.
    std::optional<std::string> Run() && {
        std::size_t at = Resume();
        while (at < text_.size()) {
            const std::size_t open = text_.find('<', at);
            if (open == kNone) break;
            at = AfterMarkupAt(open);
            if (at == kNone) break;
        }
        if (!changed_) return std::nullopt;
        out_.append(text_.substr(done_));
        return std::move(out_);
    }

  private:
    // Goes on with what an earlier line left open; returns where text starts again.
    std::size_t Resume() {
        std::size_t at = 0;
        if (context_.InsideScript) {
            at = AfterScriptText(0);
            if (at == kNone) return text_.size();
        }
        if (context_.InsideComment) {
            at = CommentEnd(text_, 0);
            if (at == kNone) return text_.size();
            context_.InsideComment = false;
        }
        if (context_.InsideTag) {
            context_.InsideTag = false;
            std::size_t from = 0;
            if (const char quote = context_.TagQuote; quote != 0) {
                context_.TagQuote = 0;
                from = text_.find(quote);
                if (from == kNone) {
                    context_.InsideTag = true;
                    context_.TagQuote = quote;
                    return text_.size();
                }
                ++from;
            }
            at = AfterTagBody(from, {}, /*start_tag=*/true);
        }
        if (!context_.RawTextEnd.empty()) at = AfterRawText(at);
        return at;
    }

    // Handles the markup that opens with the "<" at `open`; returns where text starts again, or
    // npos when the rest of the line belongs to it.
    std::size_t AfterMarkupAt(std::size_t open) {
        const std::string_view rest = text_.substr(open + 1);
        if (rest.starts_with("!--")) {
            // "<!-->" and "<!--->" are whole comments, as browsers read them.
            const std::size_t end = CommentEnd(text_, open + 2);
            if (end == kNone) context_.InsideComment = true;
            return end;
        }
        if (StartsWithCaseless(rest, kScriptName)) {
            Emit(open);
            out_.append(kCommentOpen);
            return AfterScriptText(open);
        }
        if (rest.starts_with('!') || rest.starts_with('?')) {
            // A doctype or another declaration, read to its ">".
            const std::size_t end = text_.find('>', open);
            return end == kNone ? kNone : end + 1;
        }
        const bool start_tag = !rest.empty() && IsAsciiLetter(rest.front());
        const bool end_tag = rest.size() > 1 && rest.front() == '/' && IsAsciiLetter(rest[1]);
        if (!start_tag && !end_tag) return open + 1;
        const std::size_t name_start = open + (start_tag ? 1 : 2);
        std::size_t name_end = name_start;
        while (name_end < text_.size() && !IsHtmlSpace(text_[name_end]) && text_[name_end] != '/' &&
               text_[name_end] != '>') {
            ++name_end;
        }
        const std::string_view name = text_.substr(name_start, name_end - name_start);
        const std::size_t end = AfterTagBody(name_end, name, start_tag);
        if (start_tag) {
            for (const std::string_view raw : kRawTextElements) {
                if (EqualsCaseless(name, UpperName(raw))) {
                    context_.RawTextEnd = "</" + UpperName(raw);
                    return end == kNone ? kNone : AfterRawText(end);
                }
            }
        }
        return end;
    }

    static std::string UpperName(std::string_view name) {
        std::string upper(name);
        for (char& c : upper) c = AsciiUpper(c);
        return upper;
    }

    // The first "<script" at or after `at`. The line is searched again only once the position
    // found last has been passed, so that all the raw-text elements of a line together cost one
    // reading of it.
    std::size_t NextScriptOpen(std::size_t at) {
        if (next_script_ != kNone && (!next_script_known_ || next_script_ < at)) {
            next_script_ = FindCaseless(text_, kScriptOpen, at);
            next_script_known_ = true;
        }
        return next_script_;
    }

    // Skips the text of a raw-text element from `at` to its end tag, which is read as markup next.
    // A script block in it is wrapped all the same: inside SVG, a title or style element holds
    // markup.
    std::size_t AfterRawText(std::size_t at) {
        if (at == kNone) return kNone;
        std::size_t end = FindCaseless(text_, context_.RawTextEnd, at);
        while (at != kNone) {
            if (end != kNone && end < at) end = FindCaseless(text_, context_.RawTextEnd, at);
            const std::size_t script = NextScriptOpen(at);
            if (script != kNone && (end == kNone || script < end)) {
                Emit(script);
                out_.append(kCommentOpen);
                at = AfterScriptText(script);
                continue;
            }
            if (end == kNone) return kNone;
            context_.RawTextEnd.clear();
            return end;
        }
        return kNone;
    }

    // Writes the script text from `from` (a block's "<script" or the line start inside a block)
    // to its "</script>" with every "-->" blanked, then the closing comment. Returns where text
    // starts again, or npos when the block goes on past the line.
    std::size_t AfterScriptText(std::size_t from) {
        changed_ = true;
        out_.append(text_.substr(done_, from - done_));
        const std::size_t close = FindCaseless(text_, kScriptClose, from);
        if (close == kNone) {
            AppendWithCommentEndsBlanked(text_.substr(from), out_);
            done_ = text_.size();
            context_.InsideScript = true;
            return kNone;
        }
        AppendWithCommentEndsBlanked(text_.substr(from, close - from), out_);
        done_ = close + kScriptClose.size();
        out_.append(text_.substr(close, kScriptClose.size())).append(kCommentClose);
        context_.InsideScript = false;
        return done_;
    }

    // Reads the attributes of a tag named `name` from `at` to its ">", making them inert; returns
    // the position after the ">", or npos when the tag goes on past the line.
    std::size_t AfterTagBody(std::size_t at, std::string_view name, bool start_tag) {
        const bool meta = EqualsCaseless(name, "META");
        const bool frame = EqualsCaseless(name, "FRAME") || EqualsCaseless(name, "IFRAME");
        bool content_type = false;
        std::size_t content_at = kNone;  // in out_, where the content value's copy starts
        std::string_view content;
        for (;;) {
            while (at < text_.size() && (IsHtmlSpace(text_[at]) || text_[at] == '/')) ++at;
            if (at >= text_.size()) {
                context_.InsideTag = true;
                return kNone;
            }
            if (text_[at] == '>') break;
            const std::size_t name_start = at;
            ++at;  // a name may begin with "="
            while (at < text_.size() && !IsHtmlSpace(text_[at]) && text_[at] != '/' &&
                   text_[at] != '>' && text_[at] != '=') {
                ++at;
            }
            const std::string_view attribute = text_.substr(name_start, at - name_start);
            while (at < text_.size() && IsHtmlSpace(text_[at])) ++at;
            std::size_t value_start = at;
            std::size_t value_end = at;
            if (at < text_.size() && text_[at] == '=') {
                ++at;
                while (at < text_.size() && IsHtmlSpace(text_[at])) ++at;
                if (at < text_.size() && (text_[at] == '"' || text_[at] == '\'')) {
                    const char quote = text_[at];
                    value_start = at + 1;
                    value_end = text_.find(quote, value_start);
                    if (value_end == kNone) {
                        context_.InsideTag = true;
                        context_.TagQuote = quote;
                        return kNone;
                    }
                    at = value_end + 1;
                } else {
                    value_start = at;
                    while (at < text_.size() && !IsHtmlSpace(text_[at]) && text_[at] != '>') ++at;
                    value_end = at;
                }
            }
            if (!start_tag) continue;
            const std::string_view value = text_.substr(value_start, value_end - value_start);
            if (RunsScript(attribute, value, frame)) {
                Emit(name_start);
                out_.append(kInertAttributePrefix);
            } else if (meta && EqualsCaseless(attribute, "CHARSET") && !IsUtf8Name(value)) {
                Emit(value_start);
                out_.append(kUtf8);
                done_ = value_end;
            } else if (meta && EqualsCaseless(attribute, "HTTP-EQUIV")) {
                content_type = EqualsCaseless(Trim(value), "CONTENT-TYPE");
            } else if (meta && EqualsCaseless(attribute, "CONTENT")) {
                // The value is copied unchanged up to the tag's end; it is mended there once the
                // tag is known to declare the content type.
                Emit(value_start);
                content_at = out_.size();
                content = value;
            }
        }
        if (content_type && content_at != kNone) {
            const auto [charset, length] = CharsetInContentType(content);
            if (charset != kNone && !IsUtf8Name(content.substr(charset, length))) {
                Emit(at);
                out_.replace(content_at + charset, length, kUtf8);
            }
        }
        return at + 1;
    }

    static bool RunsScript(std::string_view attribute, std::string_view value, bool frame) {
        if (attribute.size() > 2 && StartsWithCaseless(attribute, "ON")) return true;
        if (EqualsCaseless(attribute, "SRCDOC")) return HoldsScript(value);
        return frame && EqualsCaseless(attribute, "SRC") &&
               StartsWithCaseless(Trim(value), "JAVASCRIPT:");
    }

    // Copies the line up to `at` into the output.
    void Emit(std::size_t at) {
        changed_ = true;
        out_.append(text_.substr(done_, at - done_));
        done_ = at;
    }

    std::string_view text_;
    PageContext& context_;
    std::string out_;
    std::size_t done_ = 0;  // text_[0, done_) has been written to out_
    bool changed_ = false;
    std::size_t next_script_ = 0;  // see NextScriptOpen; kNone once there is none left
    bool next_script_known_ = false;
};

// The next physical line, without any commenting.
std::string_view CutLine(TextCursor& cursor) {
    const size_t cr = cursor.find('\r');
    if (cr == std::string_view::npos) {
        const std::string_view line = cursor;
        cursor = {};
        return line;
    }
    std::string_view line = cursor.substr(0, cr);
    cursor.remove_prefix(cr + 1);
    if (cursor.starts_with('\n')) cursor.remove_prefix(1);
    if (line.ends_with('\n')) line.remove_suffix(1);
    return line;
}

}  // namespace

std::string ReadHtmlLine(TextCursor& cursor, bool join, PageContext& context) {
    std::string line(CutLine(cursor));
    if (join) {
        // Continuations are taken raw and the joined line is commented as a whole, once: commenting
        // a continuation on its own as well would wrap its script a second time.
        while ((line.ends_with('<') || line.ends_with("</")) && !cursor.empty()) {
            line.append(CutLine(cursor));
        }
    }
    CommentOutScripts(line, context);
    return line;
}

// Time in proportion to the line's length: every position is looked at a bounded number of times.
void CommentOutScripts(std::string& line, PageContext& context) {
    if (std::optional<std::string> rewritten = MarkupPass(line, context).Run()) {
        line = std::move(*rewritten);
    }
}
