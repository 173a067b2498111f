#pragma once

// What a page's style refers to (pictures, cursors, fonts, imported sheets) stored beside the page,
// and the references rewritten to the local copies: in the sheets stored in the resource folder
// (which name their neighbours there by file name alone) and in the style written in the page
// itself (which names them through the resource folder, "page_files/name"). Every copy is made
// through the document's store, the one rule for local copies. A value that cannot be stored
// stays as written, as a tag's value does, and the store notes it as missing; values that mean
// the same anywhere (data:, "#id") stay as written. One object per saved document.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "links/local_copy.h"

class StyleSheets final : public StyleSheetFollower {
  public:
    // How deep @import rules are followed; a sheet imported deeper stays as written.
    static constexpr int kMaxImportDepth = 8;

    // Borrows `resources`, whose store (when not null) receives the copies.
    explicit StyleSheets(const DocumentResources& resources) : resources_(resources) {}

    // Rewrites the local copy `reference` of the sheet at `url`: the references in it resolve
    // against `url`, and each becomes the name of its copy in the same folder, or stays as
    // written. Sheets it imports are stored and followed the same way, up to kMaxImportDepth; a
    // sheet already followed in this document (an import cycle, a sheet linked twice) is left as it
    // is. A copy that cannot be read or written back stays as stored.
    void FollowStoredSheet(const std::string& reference, const std::string& url) override;

    // Style that is part of the page (a <style> element's text, a style attribute's decoded
    // value) with its references resolved against `base_url`, each stored and rewritten to
    // "resource_folder/name" or left as written. Nothing when it stays as written.
    std::optional<std::string> RewritePageStyle(std::string_view css, std::string_view base_url);

  private:
    void Follow(const std::string& reference, const std::string& url, int depth);
    // The resources Rewrite of `css` at `depth` will ask the store for, in order.
    std::vector<WantedResource> Wanted(std::string_view css, std::string_view base_url,
                                       int depth) const;
    std::optional<std::string> Rewrite(std::string_view css, std::string_view base_url,
                                       std::string_view local_folder, int depth);

    const DocumentResources& resources_;
    std::unordered_set<std::string> followed_;
};

// The absolute URL a reference `value` in style whose base is `base_url` stands for: an http(s)
// URL as written, "//host/x" with the base's scheme, anything else resolved by ResolveLinkUrl
// against the base and its site root. Nothing for a value that means the same wherever it is
// (empty, a fragment, data: and other schemes) or when the base gives no absolute URL.
std::optional<std::string> ResolveStyleUrl(std::string_view value, std::string_view base_url);
