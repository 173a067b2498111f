#include "links/link_pass.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/text.h"
#include "links/cache_copy.h"
#include "links/caseless.h"
#include "links/character_references.h"
#include "links/url_resolution.h"
#include "platform/resource_downloader.h"

namespace {

// The attribute name, "=" and the opening quote, with nothing between them.
constexpr std::string_view kMarker = "HREF=\"";
constexpr std::size_t kValueOffset = kMarker.size();  // the value starts right after the quote
// The next marker is looked for from one character into the value just handled, not after its
// end, so a value ending in "HREF=" forms a marker with its own closing quote.
constexpr std::size_t kNextSearchOffset = kMarker.size() + 1;
constexpr std::string_view kSchemeSeparator = "://";
constexpr std::string_view kStyleSheetSuffix = ".CSS";

bool EqualsIgnoringAsciiCase(std::string_view text, std::string_view upper) {
    return text.size() == upper.size() && EndsWithCaseless(text, upper);
}

// The local copy of the style sheet at `url`: from the browser's cache, or else, when downloads
// are allowed, from the network. Empty when neither gives one.
std::string StoreStyleSheet(const std::string& url, const DocumentResources& resources) {
    std::string local_path;
    if (resources.cache != nullptr) {
        local_path = CopyFromBrowserCache(*resources.cache, url, resources.resource_folder);
    }
    if (local_path.empty() && !resources.no_download && resources.downloader != nullptr) {
        local_path = resources.downloader->DownloadResource(url, resources.resource_folder);
    }
    return local_path;
}

// The text that replaces the HREF value `value` as written in the page, or nothing when the
// page keeps it. A relative link becomes absolute; a style sheet becomes the path of its local
// copy when one can be made. The value is markup: the URL it stands for is fetched, and the
// text written is markup again.
std::optional<std::string> RewrittenValue(std::string_view value,
                                          const DocumentResources& resources) {
    std::string url;
    bool changed = false;
    if (value.find(kSchemeSeparator) != std::string_view::npos) {
        url = value;
    } else if (IsFragmentOrOtherScheme(DecodeCharacterReferences(value))) {
        return std::nullopt;
    } else {
        // A quote can only come from the document URL; escaped, it cannot end the value early.
        url = AttributeText(ResolveLinkUrl(value, resources.document_url), true);
        changed = true;
    }

    const std::string fetch_url = DecodeCharacterReferences(url);
    if (EndsWithCaseless(Trim(fetch_url), kStyleSheetSuffix)) {
        const std::string local_path = StoreStyleSheet(fetch_url, resources);
        if (!local_path.empty()) return AttributeText(local_path, false);
    }
    if (changed) return url;
    return std::nullopt;
}

// One logical line while its HREF values are rewritten.
//
// Pages served today are often one line of many megabytes holding thousands of links, so the
// line is never edited in place nor searched again from its start. The edited line is kept as
// `out_`, the finished part, followed by the raw text from `kept_from_` on, which is still as it
// was read; each rewritten value moves the raw text before it and the new value to `out_`.
// Positions in the edited line (the ones the rules speak of) and in `raw_` are told apart by
// name: edited positions are plain, raw ones end in `_raw`.
//
// A rewritten value never holds a double quote, so every marker from the search start on ends at
// a quote in the raw text and its value lies wholly in the raw text.
class LinkLine {
  public:
    LinkLine(TextCursor& cursor, std::string first_line)
        : cursor_(cursor), raw_(std::move(first_line)) {}

    std::size_t size() const { return out_.size() + raw_.size() - kept_from_; }
    bool HasTextLeft() const { return !cursor_.empty(); }

    // Appends the next line of the text, with nothing in between, when text is left.
    void AppendNextLine() {
        if (!cursor_.empty()) raw_ += ReadHtmlLine(cursor_, true);
    }

    bool EndsWithLinkTail() const { return EndsWith("HREF") || EndsWith("HREF="); }

    // The first marker at or after `from`, or npos.
    std::size_t FindMarker(std::size_t from) const {
        // A marker that begins in the finished part runs into the raw text. The search starts
        // inside the value written last, so this looks at that value's characters only.
        for (std::size_t at = from; at < out_.size(); ++at) {
            if (MatchesAt(at, kMarker)) return at;
        }
        const std::size_t from_raw = ToRaw(std::max(from, out_.size()));
        // The "=" and quote are found by a plain search, then the name in front of them is
        // compared in any letter case: no copy of the line is upper-cased.
        constexpr std::string_view kName = kMarker.substr(0, 4);
        constexpr std::string_view kTail = kMarker.substr(kName.size());
        for (std::size_t tail_raw = from_raw + kName.size();
             (tail_raw = raw_.find(kTail, tail_raw)) != std::string::npos; ++tail_raw) {
            const std::size_t at_raw = tail_raw - kName.size();
            if (EqualsIgnoringAsciiCase(std::string_view(raw_).substr(at_raw, kName.size()),
                                        kName)) {
                return ToEdited(at_raw);
            }
        }
        return std::string::npos;
    }

    // The first quote at or after `from`, appending lines while there is none and text is left;
    // npos when the text ran out first. `from` must lie in the raw text.
    std::size_t FindClosingQuote(std::size_t from) {
        std::size_t from_raw = ToRaw(from);
        std::size_t quote_raw;
        while ((quote_raw = raw_.find('"', from_raw)) == std::string::npos && !cursor_.empty()) {
            from_raw = raw_.size();
            AppendNextLine();
        }
        return quote_raw == std::string::npos ? quote_raw : ToEdited(quote_raw);
    }

    // Whether `at` lies in the text still as it was read.
    bool IsRaw(std::size_t at) const { return at >= out_.size(); }

    std::string_view Slice(std::size_t begin, std::size_t end) const {
        return std::string_view(raw_).substr(ToRaw(begin), end - begin);
    }

    // Replaces the characters from `begin` to `end` (raw text, not yet passed) by `text`.
    void Replace(std::size_t begin, std::size_t end, std::string_view text) {
        const std::size_t begin_raw = ToRaw(begin);
        const std::size_t end_raw = ToRaw(end);
        if (out_.empty()) out_.reserve(raw_.size() + raw_.size() / 4);
        out_.append(raw_, kept_from_, begin_raw - kept_from_).append(text);
        kept_from_ = end_raw;
    }

    std::string Take() && {
        if (out_.empty() && kept_from_ == 0) return std::move(raw_);
        out_.append(raw_, kept_from_);
        return std::move(out_);
    }

  private:
    std::size_t ToRaw(std::size_t at) const { return at - out_.size() + kept_from_; }
    std::size_t ToEdited(std::size_t at_raw) const { return at_raw - kept_from_ + out_.size(); }

    char At(std::size_t at) const { return IsRaw(at) ? raw_[ToRaw(at)] : out_[at]; }

    bool MatchesAt(std::size_t at, std::string_view upper) const {
        if (at + upper.size() > size()) return false;
        for (std::size_t i = 0; i < upper.size(); ++i) {
            if (AsciiUpper(At(at + i)) != upper[i]) return false;
        }
        return true;
    }

    bool EndsWith(std::string_view upper) const {
        return size() >= upper.size() && MatchesAt(size() - upper.size(), upper);
    }

    TextCursor& cursor_;
    std::string raw_;
    std::string out_;
    std::size_t kept_from_ = 0;
};

}  // namespace

std::string RewriteHrefLinks(TextCursor& cursor, const DocumentResources& resources) {
    std::string first_line = ReadHtmlLine(cursor, true);
    if (first_line.empty()) return first_line;
    LinkLine line(cursor, std::move(first_line));

    // A line that ends in the attribute name, or in the name and "=", was cut inside a marker.
    const auto find_marker_joining_a_cut_tail = [&](std::size_t from) {
        std::size_t at = line.FindMarker(from);
        if (at == std::string::npos && line.EndsWithLinkTail() && line.HasTextLeft()) {
            line.AppendNextLine();
            at = line.FindMarker(from);
        }
        return at;
    };

    for (std::size_t marker = find_marker_joining_a_cut_tail(0); marker != std::string::npos;
         marker = find_marker_joining_a_cut_tail(marker + kNextSearchOffset)) {
        const std::size_t value_start = marker + kValueOffset;
        if (!line.IsRaw(value_start)) break;  // cannot happen: written values hold no quote
        const std::size_t value_end = line.FindClosingQuote(value_start);
        // A value whose closing quote never comes stays as it is.
        if (value_end == std::string::npos) continue;
        const std::optional<std::string> value =
            RewrittenValue(line.Slice(value_start, value_end), resources);
        if (value) line.Replace(value_start, value_end, *value);
    }
    return std::move(line).Take();
}
