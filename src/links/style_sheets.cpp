#include "links/style_sheets.h"

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "links/caseless.h"
#include "links/css_scanner.h"
#include "links/url_resolution.h"

namespace {

// The URL up to, not including, the first "/" after "://"; the whole URL when there is none.
std::string_view SiteRoot(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return url;
    return url.substr(0, url.find('/', scheme_end + 3));
}

// The folder part of a local copy's reference, "/" included: what its neighbours' references
// start with.
std::string_view FolderOf(std::string_view reference) {
    const std::size_t slash = reference.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : reference.substr(0, slash + 1);
}

}  // namespace

std::optional<std::string> ResolveStyleUrl(std::string_view value, std::string_view base_url) {
    value = Trim(value);
    if (StartsWithCaseless(value, "HTTP://") || StartsWithCaseless(value, "HTTPS://")) {
        return std::string(value);
    }
    if (value.empty() || IsFragmentOrOtherScheme(value)) return std::nullopt;
    // A query of the base (a sheet served as "fonts.css?family=a/b") is no part of its folder.
    base_url = base_url.substr(0, base_url.find_first_of("?#"));
    const std::size_t scheme_end = base_url.find("://");
    if (scheme_end == std::string_view::npos) return std::nullopt;
    std::string url = ResolveReference(value, base_url, SiteRoot(base_url));
    // The browser asked for the URL without its "./" segments; so must the copy.
    const std::size_t path_end = std::min(url.find_first_of("?#"), url.size());
    std::string cleaned;
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (i + 3 <= path_end && url.compare(i, 3, "/./") == 0) {
            ++i;  // drop "/." and keep the "/" that follows
            continue;
        }
        cleaned += url[i];
    }
    return cleaned;
}

void StyleSheets::FollowStoredSheet(const std::string& reference, const std::string& url) {
    Follow(reference, url, 0);
}

std::optional<std::string> StyleSheets::RewritePageStyle(std::string_view css,
                                                         std::string_view base_url) {
    return Rewrite(css, base_url, /*local_folder=*/{}, 0);
}

void StyleSheets::Follow(const std::string& reference, const std::string& url, int depth) {
    ResourceStore* store = resources_.store;
    if (store == nullptr || !followed_.insert(reference).second) return;
    const std::optional<std::string> content = store->ReadCopy(reference);
    if (!content) return;
    // What the sheet names is fetched side by side before the rewriting asks for it in turn.
    if (std::vector<WantedResource> wanted = Wanted(*content, url, depth); !wanted.empty()) {
        store->Prefetch(wanted);
    }
    if (const std::optional<std::string> rewritten =
            Rewrite(*content, url, FolderOf(reference), depth)) {
        store->ReplaceCopy(reference, *rewritten);
    }
}

std::vector<WantedResource> StyleSheets::Wanted(std::string_view css, std::string_view base_url,
                                                int depth) const {
    std::vector<WantedResource> wanted;
    const auto record = [&](const CssReference& found) -> std::optional<std::string> {
        std::optional<std::string> absolute = ResolveStyleUrl(found.url, base_url);
        if (!absolute) return std::nullopt;
        absolute->resize(std::min(absolute->find('#'), absolute->size()));
        const bool sheet = found.kind == CssReference::Kind::kImport;
        // The same choices as Rewrite: these are the values it will ask the store for.
        if ((!sheet && resources_.no_download) || (sheet && depth >= kMaxImportDepth)) {
            return std::nullopt;
        }
        wanted.push_back({.url = std::move(*absolute), .may_download = !resources_.no_download});
        return std::nullopt;
    };
    RewriteCssReferences(css, record);
    return wanted;
}

std::optional<std::string> StyleSheets::Rewrite(std::string_view css, std::string_view base_url,
                                                std::string_view local_folder, int depth) {
    const auto rewrite = [&](const CssReference& found) -> std::optional<std::string> {
        std::optional<std::string> absolute = ResolveStyleUrl(found.url, base_url);
        if (!absolute) return std::nullopt;
        // The fragment names a part of the file (an SVG symbol, a font in a collection): the
        // file is stored, and the local reference keeps the fragment.
        std::string fragment;
        if (const std::size_t hash = absolute->find('#'); hash != std::string::npos) {
            fragment = absolute->substr(hash);
        }
        const std::string url = absolute->substr(0, absolute->size() - fragment.size());
        const bool sheet = found.kind == CssReference::Kind::kImport;
        ResourceStore* store = resources_.store;
        // Without downloads a sheet may still come from the browser, as linked sheets do; the
        // pictures and fonts are left as written, as the page's images are. A value that cannot
        // be stored stays as written too, as a tag's does: the copy never reaches for the network
        // through a value the page wrote relative.
        if (store == nullptr || (!sheet && resources_.no_download)) return std::nullopt;
        if (sheet && depth >= kMaxImportDepth) {
            store->NotStored(url, "imported more than " + std::to_string(kMaxImportDepth) +
                                      " style sheets deep");
            return std::nullopt;
        }
        const std::string reference = store->LocalCopy(url, !resources_.no_download);
        if (reference.empty() || !reference.starts_with(local_folder)) return std::nullopt;
        if (sheet) Follow(reference, url, depth + 1);
        return reference.substr(local_folder.size()) + fragment;
    };
    return RewriteCssReferences(css, rewrite);
}
