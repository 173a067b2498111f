#include "links/css_scanner.h"

#include <cstddef>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kLargestCodePoint = 0x10FFFF;
constexpr std::size_t kMaxHexDigits = 6;

bool IsNewline(char c) { return c == '\n' || c == '\r' || c == '\f'; }
bool IsCssSpace(char c) { return c == ' ' || c == '\t' || IsNewline(c); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsNonAscii(char c) { return static_cast<unsigned char>(c) >= 0x80; }
bool IsNameStart(char c) { return IsAsciiLetter(c) || c == '_' || IsNonAscii(c); }
bool IsNameCharacter(char c) { return IsNameStart(c) || IsDigit(c) || c == '-'; }

// The browser reads a NUL in a sheet as U+FFFD.
void AppendCharacter(char c, std::string& out) {
    if (c == '\0') {
        AppendUtf8(kReplacementCharacter, out);
    } else {
        out += c;
    }
}

int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    return AsciiLower(c) - 'a' + 10;
}

// One reference's value replaced: [start, end) of the sheet becomes `text`.
struct Edit {
    std::size_t start;
    std::size_t end;
    std::string text;
};

// One pass over a sheet, reading tokens as CSS Syntax Level 3 does, far enough to tell where
// url() values, @import targets and image-set() strings start and end.
class Scanner {
  public:
    Scanner(std::string_view css, const CssRewrite& rewrite) : css_(css), rewrite_(rewrite) {}

    std::optional<std::string> Run() && {
        while (at_ < css_.size()) Step();
        if (edits_.empty()) return std::nullopt;
        std::string out;
        std::size_t from = 0;
        for (const Edit& edit : edits_) {
            out.append(css_.substr(from, edit.start - from)).append(edit.text);
            from = edit.end;
        }
        out.append(css_.substr(from));
        return out;
    }

  private:
    bool At(std::size_t i, char c) const { return i < css_.size() && css_[i] == c; }
    bool ValidEscapeAt(std::size_t i) const {
        return At(i, '\\') && i + 1 < css_.size() && !IsNewline(css_[i + 1]);
    }
    bool IdentStartsAt(std::size_t i) const {
        if (i >= css_.size()) return false;
        const char c = css_[i];
        if (c == '-') {
            return i + 1 < css_.size() &&
                   (css_[i + 1] == '-' || IsNameStart(css_[i + 1]) || ValidEscapeAt(i + 1));
        }
        return IsNameStart(c) || ValidEscapeAt(i);
    }
    bool NumberStartsAt(std::size_t i) const {
        if (i >= css_.size()) return false;
        if (IsDigit(css_[i])) return true;
        if (css_[i] == '.') return i + 1 < css_.size() && IsDigit(css_[i + 1]);
        if (css_[i] == '+' || css_[i] == '-') {
            return (i + 1 < css_.size() && IsDigit(css_[i + 1])) ||
                   (At(i + 1, '.') && i + 2 < css_.size() && IsDigit(css_[i + 2]));
        }
        return false;
    }

    // Decodes the escape at at_ (a valid one: a backslash not before a line break or the end),
    // appends what it stands for to `out` and moves past it.
    void ConsumeEscape(std::string& out) {
        ++at_;  // the backslash
        if (at_ >= css_.size()) {
            AppendUtf8(kReplacementCharacter, out);
            return;
        }
        if (!IsHexDigit(css_[at_])) {
            AppendCharacter(css_[at_++], out);
            return;
        }
        char32_t code_point = 0;
        for (std::size_t digits = 0;
             digits < kMaxHexDigits && at_ < css_.size() && IsHexDigit(css_[at_]); ++digits) {
            code_point = code_point * 16 + static_cast<char32_t>(HexValue(css_[at_++]));
        }
        // One blank after the digits belongs to the escape; CR LF counts as one.
        if (At(at_, '\r') && At(at_ + 1, '\n')) {
            at_ += 2;
        } else if (at_ < css_.size() && IsCssSpace(css_[at_])) {
            ++at_;
        }
        if (code_point == 0 || (code_point >= 0xD800 && code_point <= 0xDFFF) ||
            code_point > kLargestCodePoint) {
            code_point = kReplacementCharacter;
        }
        AppendUtf8(code_point, out);
    }

    // A name at at_, decoded, ASCII letters lower-cased so that names compare without case.
    std::string ConsumeName() {
        std::string name;
        while (at_ < css_.size()) {
            if (IsNameCharacter(css_[at_])) {
                AppendCharacter(AsciiLower(css_[at_++]), name);
            } else if (ValidEscapeAt(at_)) {
                ConsumeEscape(name);
            } else {
                break;
            }
        }
        return name;
    }

    void SkipSpaces() {
        while (at_ < css_.size() && IsCssSpace(css_[at_])) ++at_;
    }

    // A string whose opening quote is at at_; moves past it. Its value, or nothing when a line
    // break or the end of the sheet cuts it (the browser then drops it).
    std::optional<std::string> ConsumeString() {
        const char quote = css_[at_++];
        std::string value;
        while (at_ < css_.size()) {
            const char c = css_[at_];
            if (c == quote) {
                ++at_;
                return value;
            }
            if (IsNewline(c)) return std::nullopt;  // the newline starts the next token
            if (c == '\\') {
                if (at_ + 1 >= css_.size()) {
                    ++at_;
                } else if (IsNewline(css_[at_ + 1])) {
                    // An escaped line break continues the string.
                    at_ += At(at_ + 1, '\r') && At(at_ + 2, '\n') ? 3 : 2;
                } else {
                    ConsumeEscape(value);
                }
                continue;
            }
            AppendCharacter(c, value);
            ++at_;
        }
        return std::nullopt;
    }

    void Reference(CssReference::Kind kind, std::string url, std::size_t start, std::size_t end) {
        const std::optional<std::string> replacement =
            rewrite_(CssReference{.kind = kind, .url = std::move(url)});
        if (replacement) edits_.push_back({start, end, CssString(*replacement)});
    }

    // The text of a url() whose "(" has just been passed.
    void ConsumeUrl(CssReference::Kind kind) {
        SkipSpaces();
        if (At(at_, '"') || At(at_, '\'')) {
            // url("...") is a function holding a string; only a string alone in it is a URL.
            const std::size_t start = at_;
            std::optional<std::string> value = ConsumeString();
            const std::size_t end = at_;
            ++depth_;
            SkipSpaces();
            if (value && At(at_, ')')) {
                --depth_;
                ++at_;
                Reference(kind, std::move(*value), start, end);
            }
            return;
        }
        const std::size_t start = at_;
        std::string value;
        bool bad = false;
        while (at_ < css_.size()) {
            const char c = css_[at_];
            if (c == ')') {
                const std::size_t end = at_++;
                if (!bad) Reference(kind, std::move(value), start, end);
                return;
            }
            if (bad) {
                // What is left of a bad url() goes up to its ")", escapes included.
                at_ += ValidEscapeAt(at_) ? 2 : 1;
                continue;
            }
            if (IsCssSpace(c)) {
                SkipSpaces();
                if (!At(at_, ')')) bad = true;
                continue;
            }
            if (c == '"' || c == '\'' || c == '(' || static_cast<unsigned char>(c) < 0x09 ||
                c == 0x0B || (static_cast<unsigned char>(c) >= 0x0E && c < 0x20) || c == 0x7F) {
                bad = true;
                ++at_;
                continue;
            }
            if (c == '\\') {
                if (ValidEscapeAt(at_)) {
                    ConsumeEscape(value);
                } else {
                    bad = true;
                    ++at_;
                }
                continue;
            }
            AppendCharacter(c, value);
            ++at_;
        }
        // A url() the end of the sheet cuts off stays as written.
    }

    void OpenFunction(const std::string& name) {
        ++depth_;
        if (name == "image-set" || name == "-webkit-image-set") image_set_depths_.push_back(depth_);
    }

    void CloseParenthesis() {
        if (!image_set_depths_.empty() && image_set_depths_.back() == depth_) {
            image_set_depths_.pop_back();
        }
        if (depth_ > 0) --depth_;
    }

    void Step() {
        const char c = css_[at_];
        if (c == '/' && At(at_ + 1, '*')) {
            const std::size_t end = css_.find("*/", at_ + 2);
            at_ = end == std::string_view::npos ? css_.size() : end + 2;
            return;
        }
        if (IsCssSpace(c)) {
            ++at_;
            return;
        }
        const bool import_pending = import_pending_;
        import_pending_ = false;
        if (c == '"' || c == '\'') {
            const std::size_t start = at_;
            std::optional<std::string> value = ConsumeString();
            if (!value) return;
            if (import_pending) {
                Reference(CssReference::Kind::kImport, std::move(*value), start, at_);
            } else if (!image_set_depths_.empty() && image_set_depths_.back() == depth_) {
                Reference(CssReference::Kind::kUrl, std::move(*value), start, at_);
            }
            return;
        }
        if (NumberStartsAt(at_)) {
            // A number and its unit: "2url(" is no function.
            ++at_;
            while (at_ < css_.size() && (IsNameCharacter(css_[at_]) || css_[at_] == '.')) ++at_;
            if (IdentStartsAt(at_)) ConsumeName();
            return;
        }
        if (IdentStartsAt(at_)) {
            const std::string name = ConsumeName();
            if (!At(at_, '(')) return;
            ++at_;
            if (name == "url") {
                ConsumeUrl(import_pending ? CssReference::Kind::kImport : CssReference::Kind::kUrl);
            } else {
                OpenFunction(name);
            }
            return;
        }
        ++at_;
        switch (c) {
            case '@':
                if (IdentStartsAt(at_)) import_pending_ = ConsumeName() == "import";
                break;
            case '#':
                ConsumeName();  // a hash: "#url(" is no function either
                break;
            case '\\':
                break;  // an escape that is not valid stands for itself
            case '(':
                ++depth_;
                break;
            case ')':
                CloseParenthesis();
                break;
            default:
                break;
        }
    }

    std::string_view css_;
    const CssRewrite& rewrite_;
    std::size_t at_ = 0;
    // After "@import", until the next token: a string or url() there names a sheet.
    bool import_pending_ = false;
    // How many parentheses are open, and at which of those depths an image-set() began.
    std::size_t depth_ = 0;
    std::vector<std::size_t> image_set_depths_;
    std::vector<Edit> edits_;
};

}  // namespace

std::optional<std::string> RewriteCssReferences(std::string_view css, const CssRewrite& rewrite) {
    return Scanner(css, rewrite).Run();
}

std::string CssString(std::string_view value) {
    std::string out = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (IsNewline(c) || c == '\0') {
            // Written as a hexadecimal escape with its closing blank, so no digit can follow it.
            out += c == '\n' ? "\\a " : c == '\r' ? "\\d " : c == '\f' ? "\\c " : "\\fffd ";
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}
