#include "links/local_copy.h"

#include <fstream>
#include <iterator>
#include <utility>

#include "base/file_io.h"
#include "base/text.h"
#include "links/cache_copy.h"
#include "links/character_references.h"
#include "links/missing_resources.h"
#include "links/save_budget.h"
#include "links/url_resolution.h"
#include "platform/resource_downloader.h"

MarkupUrl ReadMarkupUrl(std::string_view value, std::string_view document_url,
                        std::string_view site_root, bool scheme_relative) {
    MarkupUrl url;
    if (scheme_relative && Trim(value).starts_with("//")) {
        url.markup = AttributeText(ResolveReference(value, document_url, site_root), true);
        url.resolved = true;
    } else if (value.find("://") != std::string_view::npos) {
        url.markup = value;
    } else if (IsFragmentOrOtherScheme(DecodeCharacterReferences(value))) {
        url.kept = true;
        return url;
    } else {
        // A quote can only come from the document URL; escaped, it cannot end the value early.
        url.markup = AttributeText(ResolveLinkUrl(value, document_url, site_root), true);
        url.resolved = true;
    }
    url.fetch_url = DecodeCharacterReferences(url.markup);
    return url;
}

DocumentStore::DocumentStore(std::filesystem::path page_folder, std::string resource_folder,
                             UrlCache* cache, ResourceDownloader* downloader, SaveBudget* budget,
                             MissingResources* missing)
    : page_folder_(std::move(page_folder)),
      resource_folder_(std::move(resource_folder)),
      cache_(cache),
      downloader_(downloader),
      budget_(budget),
      missing_(missing) {}

std::string DocumentStore::LocalCopy(const std::string& url, bool may_download) {
    const auto not_stored = [&](std::string reason) {
        NotStored(url, std::move(reason));
        return std::string();
    };
    const auto out_of_time = [this] {
        if (budget_ == nullptr || !budget_->Spent()) return false;
        budget_->CountNotStored();
        return true;
    };
    const auto time_limit = [this] { return missing_reason::TimeLimit(budget_->Limit().count()); };
    if (out_of_time()) return not_stored(time_limit());
    CacheCopyFailure cache_failure = CacheCopyFailure::kNotCached;
    if (cache_ != nullptr) {
        std::string reference =
            CopyFromBrowserCache(*cache_, url, page_folder_, resource_folder_, &cache_failure);
        if (!reference.empty()) return reference;
    }
    if (!may_download || downloader_ == nullptr || resource_folder_.empty()) {
        switch (cache_failure) {
            case CacheCopyFailure::kNoName:
                return not_stored(missing_reason::kUnusableName);
            case CacheCopyFailure::kNotWritten:
                return not_stored(missing_reason::kNotWritten);
            case CacheCopyFailure::kNotCached:
                break;
        }
        return not_stored(may_download ? missing_reason::kNotCached
                                       : missing_reason::kNotCachedNoDownload);
    }
    DownloadOutcome download = downloader_->Fetch(url, page_folder_ / resource_folder_);
    if (download.name.empty()) {
        // A download the end of the time cut off is counted as left out.
        if (out_of_time()) return not_stored(time_limit());
        return not_stored(download.failure.empty() ? std::string("download failed")
                                                   : std::move(download.failure));
    }
    const std::string& name = download.name;
    return resource_folder_.ends_with('/') ? resource_folder_ + name
                                           : resource_folder_ + "/" + name;
}

void DocumentStore::NotStored(const std::string& url, std::string reason) {
    if (missing_ != nullptr) missing_->Note(url, std::move(reason));
}

std::optional<std::string> DocumentStore::ReadCopy(const std::string& reference) {
    std::ifstream file(page_folder_ / reference, std::ios::binary);
    if (!file) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
    return bytes;
}

bool DocumentStore::ReplaceCopy(const std::string& reference, std::string_view bytes) {
    return WriteFileAtomically(page_folder_ / reference, bytes);
}

namespace {

std::optional<std::string> CopyOf(const MarkupUrl& url, const DocumentResources& resources,
                                  bool style_sheet) {
    if (resources.store == nullptr) return std::nullopt;
    const std::string reference = resources.store->LocalCopy(url.fetch_url, !resources.no_download);
    if (reference.empty()) return std::nullopt;
    if (style_sheet && resources.style_sheets != nullptr) {
        resources.style_sheets->FollowStoredSheet(reference, url.fetch_url);
    }
    return AttributeText(reference, /*keep_references=*/false);
}

}  // namespace

std::optional<std::string> LocalCopyOf(const MarkupUrl& url, const DocumentResources& resources) {
    return CopyOf(url, resources, /*style_sheet=*/false);
}

std::optional<std::string> StyleSheetCopyOf(const MarkupUrl& url,
                                            const DocumentResources& resources) {
    return CopyOf(url, resources, /*style_sheet=*/true);
}
