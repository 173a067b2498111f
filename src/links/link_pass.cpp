#include "links/link_pass.h"

#include <optional>
#include <string_view>

#include "base/text.h"
#include "links/caseless.h"
#include "links/gap_text.h"
#include "links/page_context.h"

namespace {

// The attribute name, "=" and the opening quote, with nothing between them.
constexpr std::string_view kMarker = "HREF=\"";
constexpr std::size_t kValueOffset = kMarker.size();  // the value starts right after the quote
// The next marker is looked for from one character into the value just handled, not after its
// end, so a value ending in "HREF=" forms a marker with its own closing quote.
constexpr std::size_t kNextSearchOffset = kMarker.size() + 1;
constexpr std::string_view kStyleSheetSuffix = ".CSS";
constexpr std::size_t kNone = GapText::kNone;

// The text that replaces the HREF value `value` as written in the page, or nothing when the
// page keeps it. A relative link becomes absolute; a style sheet becomes the reference to its
// local copy when one can be made.
std::optional<std::string> RewrittenValue(std::string_view value, const PageContext& context,
                                          const DocumentResources& resources) {
    const MarkupUrl url =
        ReadMarkupUrl(value, resources.document_url, context.SiteRoot, resources.scheme_relative);
    if (url.kept) return std::nullopt;
    if (EndsWithCaseless(Trim(url.fetch_url), kStyleSheetSuffix)) {
        if (std::optional<std::string> local = StyleSheetCopyOf(url, resources)) return local;
    }
    if (url.resolved) return url.markup;
    return std::nullopt;
}

// One logical line while its HREF values are rewritten: the line read so far, with the next
// lines of the text joined to it while a marker or a value is cut by a line's end.
class LinkLine {
  public:
    LinkLine(TextCursor& cursor, PageContext& context, std::string first_line)
        : cursor_(cursor), context_(context), text_(std::move(first_line)) {}

    bool HasTextLeft() const { return !cursor_.empty(); }

    // Appends the next line of the text, with nothing in between, when text is left.
    void AppendNextLine() {
        if (!cursor_.empty()) text_.Append(ReadHtmlLine(cursor_, true, context_));
    }

    bool EndsWithLinkTail() const {
        return text_.EndsWithCaseless("HREF") || text_.EndsWithCaseless("HREF=");
    }

    std::size_t FindMarker(std::size_t from) const { return text_.Find(kMarker, from); }

    // The first quote at or after `from`, appending lines while there is none and text is left;
    // kNone when the text ran out first.
    std::size_t FindClosingQuote(std::size_t from) {
        std::size_t quote;
        while ((quote = text_.FindFirstOf("\"", from)) == kNone && !cursor_.empty()) {
            from = text_.size();
            AppendNextLine();
        }
        return quote;
    }

    GapText& text() { return text_; }

  private:
    TextCursor& cursor_;
    PageContext& context_;
    GapText text_;
};

}  // namespace

std::string RewriteHrefLinks(TextCursor& cursor, PageContext& context,
                             const DocumentResources& resources) {
    std::string first_line = ReadHtmlLine(cursor, true, context);
    if (first_line.empty()) return first_line;
    LinkLine line(cursor, context, std::move(first_line));

    // A line that ends in the attribute name, or in the name and "=", was cut inside a marker.
    const auto find_marker_joining_a_cut_tail = [&](std::size_t from) {
        std::size_t at = line.FindMarker(from);
        if (at == kNone && line.EndsWithLinkTail() && line.HasTextLeft()) {
            line.AppendNextLine();
            at = line.FindMarker(from);
        }
        return at;
    };

    for (std::size_t marker = find_marker_joining_a_cut_tail(0); marker != kNone;
         marker = find_marker_joining_a_cut_tail(marker + kNextSearchOffset)) {
        const std::size_t value_start = marker + kValueOffset;
        const std::size_t value_end = line.FindClosingQuote(value_start);
        // A value whose closing quote never comes stays as it is.
        if (value_end == kNone) continue;
        const std::optional<std::string> value = RewrittenValue(
            line.text().Substr(value_start, value_end - value_start), context, resources);
        if (value) line.text().Replace(value_start, value_end - value_start, *value);
    }
    return std::move(line.text()).Release();
}
