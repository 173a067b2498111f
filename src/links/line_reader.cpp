#include "links/line_reader.h"

#include "links/caseless.h"
#include "links/page_context.h"

namespace {

constexpr std::string_view kScriptOpen = "<SCRIPT";
constexpr std::string_view kScriptClose = "</SCRIPT>";
constexpr std::string_view kCommentOpen = "<!-- ";
constexpr std::string_view kCommentClose = " -->";
constexpr std::string_view kCommentEnd = "-->";
constexpr std::string_view kBlankedCommentEnd = "   ";

void AppendWithCommentEndsBlanked(std::string_view text, std::string& out) {
    size_t from = 0;
    for (size_t end; (end = text.find(kCommentEnd, from)) != std::string_view::npos;
         from = end + kCommentEnd.size()) {
        out.append(text.substr(from, end - from)).append(kBlankedCommentEnd);
    }
    out.append(text.substr(from));
}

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

// The result is built in one forward pass, so a line of many blocks costs time in proportion to
// its length.
void CommentOutScripts(std::string& line, PageContext& context) {
    bool& inside_script = context.InsideScript;
    const std::string_view text = line;
    if (!inside_script && FindCaseless(text, kScriptOpen) == std::string_view::npos) return;

    std::string out;
    out.reserve(line.size() + 64);
    size_t done = 0;  // text[0, done) has been written to out

    if (inside_script) {
        // The line continues a block opened on an earlier line.
        const size_t close = FindCaseless(text, kScriptClose);
        if (close == std::string_view::npos) {
            AppendWithCommentEndsBlanked(text, out);
            line = std::move(out);
            return;
        }
        AppendWithCommentEndsBlanked(text.substr(0, close), out);
        done = close + kScriptClose.size();
        out.append(text.substr(close, kScriptClose.size())).append(kCommentClose);
        inside_script = false;
    }

    // Only blocks that open after the last closed one are wrapped: a "<script" inside a block's
    // own text is script, not a new block.
    for (size_t open; (open = FindCaseless(text, kScriptOpen, done)) != std::string_view::npos;) {
        out.append(text.substr(done, open - done)).append(kCommentOpen);
        const size_t close = FindCaseless(text, kScriptClose, open + 1);
        if (close == std::string_view::npos) {
            AppendWithCommentEndsBlanked(text.substr(open), out);
            done = text.size();
            inside_script = true;
            break;
        }
        AppendWithCommentEndsBlanked(text.substr(open, close - open), out);
        out.append(text.substr(close, kScriptClose.size())).append(kCommentClose);
        done = close + kScriptClose.size();
    }
    out.append(text.substr(done));
    line = std::move(out);
}
