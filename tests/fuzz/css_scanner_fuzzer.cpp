// Feeds arbitrary bytes to the style scanner, as a style sheet and as page text holding style.
// Whatever the bytes, each must end without a crash, a sheet it rewrites must read back with the
// same references, and page text must come out the same however it is cut into pieces.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "capture/inline_style_pass.h"
#include "links/css_scanner.h"
#include "links/style_sheets.h"

namespace {

// Names every URL with a "." in it as a local copy; the rest cannot be stored.
class NamingStore final : public ResourceStore {
  public:
    std::string LocalCopy(const std::string& url, bool /*may_download*/) override {
        if (url.find('.') == std::string::npos) return {};
        return "p_files/" + url.substr(url.rfind('/') + 1);
    }
};

std::vector<CssReference> References(std::string_view css) {
    std::vector<CssReference> found;
    RewriteCssReferences(css, [&](const CssReference& reference) {
        found.push_back(reference);
        return std::nullopt;
    });
    return found;
}

std::string PageThroughPass(std::string_view html, std::size_t cut) {
    NamingStore store;
    const DocumentResources resources{
        .document_url = "http://host/dir/page.htm", .resource_folder = "p_files", .store = &store};
    StyleSheets sheets(resources);
    InlineStylePass pass(sheets, resources.document_url);
    std::string out = pass.Feed(std::string(html.substr(0, cut)));
    out += pass.Feed(std::string(html.substr(cut)));
    return out + pass.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::vector<CssReference> first;
    const std::optional<std::string> rewritten =
        RewriteCssReferences(text, [&](const CssReference& reference) {
            first.push_back(reference);
            return std::optional<std::string>(reference.url);
        });
    if (rewritten.has_value() != !first.empty()) std::abort();
    if (rewritten) {
        const std::vector<CssReference> second = References(*rewritten);
        if (second.size() != first.size()) std::abort();
        for (std::size_t i = 0; i < first.size(); ++i) {
            if (second[i].kind != first[i].kind || second[i].url != first[i].url) std::abort();
        }
    }

    if (PageThroughPass(text, size / 2) != PageThroughPass(text, size)) std::abort();
    return 0;
}
