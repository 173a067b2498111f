/*
 * Turns URLs written in markup into references to local copies stored beside a saved page.
 * ReadMarkupUrl sorts an attribute value into kept, passed through or resolved, and gives the URL
 * to fetch with character references decoded. DocumentStore makes the copies. Prefetch may first
 * look wanted resources up in the browser cache, in rounds, and hand the rest to the downloader,
 * holding the answers in AnsweredCache and noting in came_in_ahead_ what arrived. LocalCopy then
 * takes a browser copy first and a download otherwise, reporting to the tally and noting each
 * failure with a reason. RecordingStore only records each request as a url and may_download pair,
 * the shape Prefetch reads.
 */
#include "links/local_copy.h"

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <utility>

#include "base/file_io.h"
#include "base/text.h"
#include "links/cache_copy.h"
#include "links/character_references.h"
#include "links/fetch_tally.h"
#include "links/missing_resources.h"
#include "links/save_budget.h"
#include "links/url_resolution.h"
#include "platform/resource_downloader.h"
#include "platform/save_progress.h"

MarkupUrl ReadMarkupUrl(std::string_view value, std::string_view document_url,
                        std::string_view site_root, bool scheme_relative) {
    MarkupUrl url;
    // With scheme_relative set, a value beginning with "//" after trimming is resolved against the
    // document URL here instead of reaching the later branches.
    if (scheme_relative && Trim(value).starts_with("//")) {
        url.markup = AttributeText(ResolveReference(value, document_url, site_root), true);
        url.resolved = true;
    } else if (value.find("://") != std::string_view::npos) {
        // An absolute URL keeps its text and stays unresolved, so RewrittenValue leaves it as
        // written unless a style sheet copy replaces it.
        url.markup = value;
    } else if (IsFragmentOrOtherScheme(DecodeCharacterReferences(value))) {
        url.kept = true;
        return url;
    } else {
        // A quote can only come from the document URL; escaped, it cannot end the value early.
        url.markup = AttributeText(ResolveLinkUrl(value, document_url, site_root), true);
        url.resolved = true;
    }
    // The store fetches the decoded text, so "a?x=1&amp;y=2" is asked for as "a?x=1&y=2".
    url.fetch_url = DecodeCharacterReferences(url.markup);
    return url;
}

DocumentStore::DocumentStore(std::filesystem::path page_folder, std::string resource_folder,
                             UrlCache* cache, ResourceDownloader* downloader, SaveBudget* budget,
                             MissingResources* missing, StoreFetching fetching)
    : page_folder_(std::move(page_folder)),
      resource_folder_(std::move(resource_folder)),
      cache_(cache),
      answered_(cache),
      fetching_(std::move(fetching)),
      downloader_(downloader),
      budget_(budget),
      missing_(missing) {}

// An answer held by Prefetch is handed out once and then dropped, taking its size off bytes_. A
// held empty answer returns nothing without asking the live cache again.
std::optional<std::string> DocumentStore::AnsweredCache::CachedContent(const std::string& url) {
    if (const auto answer = answers_.find(url); answer != answers_.end()) {
        std::optional<std::string> content = std::move(answer->second);
        answers_.erase(answer);
        if (content) bytes_ -= content->size();
        return content;
    }
    return live_->CachedContent(url);
}

void DocumentStore::AnsweredCache::Keep(const std::string& url,
                                        std::optional<std::string> content) {
    // Keeping a URL a second time first takes the old content's size off, so bytes_ stays the sum
    // of the contents held.
    const auto [kept, fresh] = answers_.try_emplace(url);
    if (!fresh && kept->second) bytes_ -= kept->second->size();
    if (content) bytes_ += content->size();
    kept->second = std::move(content);
}

bool DocumentStore::Stopped() const {
    // Either check may be absent: no budget, or no stop callback, counts as not stopped.
    return (budget_ != nullptr && budget_->Spent()) || (fetching_.stop && fetching_.stop());
}

void DocumentStore::Prefetch(const std::vector<WantedResource>& wanted) {
    // Serial fetching skips this, and LocalCopy then fetches each resource when it is asked for.
    if (fetching_.serial || wanted.empty() || Stopped()) return;
    // Each resource once, in document order; downloaded when any of its uses may download.
    std::vector<std::string> urls;
    std::unordered_map<std::string, bool> may_download;
    for (const WantedResource& resource : wanted) {
        // For wanted [a (no download), b (download), a (download)], urls becomes [a, b], and both
        // may download.
        const auto [found, fresh] = may_download.try_emplace(resource.url, resource.may_download);
        if (fresh) {
            urls.push_back(resource.url);
        } else {
            found->second = found->second || resource.may_download;
        }
    }
    const auto downloadable = [&](const std::string& url) {
        return may_download[url] && downloader_ != nullptr && !resource_folder_.empty();
    };
    // The same choices LocalCopy makes: the browser's copy unless its name cannot be used or a
    // file of that name is already stored; a download for the rest.
    std::vector<std::string> cache_lookups;
    std::vector<std::string> downloads;
    for (const std::string& url : urls) {
        const std::string reference =
            cache_ != nullptr ? BrowserCacheReference(url, resource_folder_) : std::string();
        // A non-empty reference is a usable name for the browser copy. When a file of that name is
        // already stored, no lookup is made.
        if (!reference.empty()) {
            if (!FileExists(page_folder_ / reference)) cache_lookups.push_back(url);
        } else if (downloadable(url)) {
            downloads.push_back(url);
        }
    }
    if (cache_lookups.empty() && downloads.empty()) return;

    FetchTally* const tally = fetching_.tally;
    SaveProgress* const progress = tally != nullptr ? tally->progress() : nullptr;
    const auto came = [tally](const std::string& url, FetchTally::Source source) {
        if (tally != nullptr) tally->Came(url, source);
    };
    if (progress != nullptr) progress->Stage(SaveStage::kFetching);
    if (tally != nullptr) {
        for (const std::string& url : cache_lookups) tally->Ask(url);
        for (const std::string& url : downloads) tally->Ask(url);
    }
    // Lookups go kCacheRound at a time and end once the held answers reach kAnswersAheadBytes or
    // the store stops. URLs left over are looked up by LocalCopy through the live cache.
    for (std::size_t first = 0;
         first < cache_lookups.size() && !Stopped() && answered_.bytes() < kAnswersAheadBytes;
         first += kCacheRound) {
        const std::vector<std::string> round(
            cache_lookups.begin() + static_cast<std::ptrdiff_t>(first),
            cache_lookups.begin() +
                static_cast<std::ptrdiff_t>(std::min(first + kCacheRound, cache_lookups.size())));
        std::vector<std::optional<std::string>> contents = cache_->CachedContents(round);
        for (std::size_t i = 0; i < round.size() && i < contents.size(); ++i) {
            if (contents[i]) {
                came_in_ahead_.insert(round[i]);
                came(round[i], FetchTally::Source::kCache);
            } else if (downloadable(round[i])) {
                downloads.push_back(round[i]);
            } else {
                came(round[i], FetchTally::Source::kFailed);
            }
            // Empty answers are kept as well, so a later LocalCopy does not ask the live cache for
            // that URL a second time.
            answered_.Keep(round[i], std::move(contents[i]));
        }
    }
    if (!downloads.empty() && !Stopped()) {
        // index refers to downloads. A stored download is added to came_in_ahead_, which lets
        // LocalCopyCounted use it past the time budget.
        downloader_->Prefetch(downloads, {.done =
                                              [&](std::size_t index, bool stored) {
                                                  if (stored)
                                                      came_in_ahead_.insert(downloads[index]);
                                                  came(downloads[index],
                                                       stored ? FetchTally::Source::kNetwork
                                                              : FetchTally::Source::kFailed);
                                              },
                                          .stop = [this] { return Stopped(); }});
    }
    // Progress returns to the pass stage once the prefetch is done.
    if (progress != nullptr) progress->Stage(SaveStage::kPasses);
}

std::string RecordingStore::LocalCopy(const std::string& url, bool may_download) {
    // Giving no reference makes the pass keep every URL as written while the list is recorded.
    wanted_.push_back({.url = url, .may_download = may_download});
    return {};
}

std::string DocumentStore::LocalCopy(const std::string& url, bool may_download) {
    FetchTally* const tally = fetching_.tally;
    if (tally == nullptr) return LocalCopyCounted(url, may_download);
    tally->Ask(url);
    std::string reference = LocalCopyCounted(url, may_download);
    // A URL that Prefetch already reported as come is not counted a second time.
    if (!tally->HasCome(url)) {
        // A copy without a download came from the browser (or an earlier copy of the same name).
        const bool downloaded = !reference.empty() && last_downloaded_;
        tally->Came(url, reference.empty() ? FetchTally::Source::kFailed
                         : downloaded      ? FetchTally::Source::kNetwork
                                           : FetchTally::Source::kCache);
    }
    return reference;
}

std::string DocumentStore::LocalCopyCounted(const std::string& url, bool may_download) {
    // Reset first, so a cached or failed copy is never taken for a download by LocalCopy.
    last_downloaded_ = false;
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
    // A resource that came in ahead is still copied after the budget is spent. Any other resource
    // is noted missing, with the time limit as the reason.
    if (!came_in_ahead_.contains(url) && out_of_time()) return not_stored(time_limit());
    CacheCopyFailure cache_failure = CacheCopyFailure::kNotCached;
    if (cache_ != nullptr) {
        std::string reference =
            CopyFromBrowserCache(answered_, url, page_folder_, resource_folder_, &cache_failure);
        if (!reference.empty()) return reference;
    }
    // With no cache, cache_failure stays kNotCached, and the reason then depends only on whether a
    // download was allowed.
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
    // The downloader stores into the resource folder under the page folder; an empty name means no
    // file was stored.
    DownloadOutcome download = downloader_->Fetch(url, page_folder_ / resource_folder_);
    if (download.name.empty()) {
        // A download the end of the time cut off is counted as left out.
        if (out_of_time()) return not_stored(time_limit());
        return not_stored(download.failure.empty() ? std::string("download failed")
                                                   : std::move(download.failure));
    }
    const std::string& name = download.name;
    last_downloaded_ = true;
    // With a resource folder of "res" or "res/" and a name of "a.css", both give "res/a.css".
    return resource_folder_.ends_with('/') ? resource_folder_ + name
                                           : resource_folder_ + "/" + name;
}

void DocumentStore::NotStored(const std::string& url, std::string reason) {
    if (missing_ != nullptr) missing_->Note(url, std::move(reason));
}

std::optional<std::string> DocumentStore::ReadCopy(const std::string& reference) {
    // The reference is relative to the page folder. A missing file or a read error gives nothing,
    // while an empty file gives an empty string.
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
    // Downloads are allowed unless the resources forbid them, and the browser cache is tried
    // either way.
    const std::string reference = resources.store->LocalCopy(url.fetch_url, !resources.no_download);
    if (reference.empty()) return std::nullopt;
    if (style_sheet && resources.style_sheets != nullptr) {
        // A stored style sheet is passed with its fetch URL to the style sheet handler.
        resources.style_sheets->FollowStoredSheet(reference, url.fetch_url);
    }
    // The reference is returned as attribute text, ready to replace the value in the markup.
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
