#pragma once

// How a value written in a page's markup becomes a reference to a local copy: the one rule every
// kind of reference a save stores goes through (style sheets, images, backgrounds), so that names,
// limits and the no-partial-file rule are the same for all of them. Values are markup: the URL
// fetched is the value with its character references decoded, and what is written back is markup
// again. A value of which no copy can be made stays as written, wherever it stands (a tag, a
// style sheet, the page's own style), and the store notes it as missing with the reason; only a
// srcset candidate, which the browser would fetch in place of the stored src, is dropped instead.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/url_cache.h"

class FetchTally;
class MissingResources;
class ResourceDownloader;
class SaveBudget;

// A value from the markup, read as a URL.
struct MarkupUrl {
    // A fragment ("#top") or a value with a scheme of its own (mailto:, data:): it means the same
    // in a saved copy, stays as written and is never fetched.
    bool kept = false;
    // The value was relative; `markup` is the absolute URL it stands for.
    bool resolved = false;
    // The absolute URL as markup: the value itself when it holds "://", else the resolved URL
    // with any double quote escaped. Empty when kept.
    std::string markup;
    // The URL to fetch: `markup` with its character references decoded. Empty when kept.
    std::string fetch_url;
};

// Reads `value`, which holds "://", is kept, or is resolved against `document_url` and
// `site_root` by ResolveLinkUrl. With `scheme_relative`, a value beginning with "//" is resolved
// by ResolveReference first (it takes the document's scheme), whatever it holds further on.
MarkupUrl ReadMarkupUrl(std::string_view value, std::string_view document_url,
                        std::string_view site_root, bool scheme_relative = false);

// A resource a document's passes will ask its store for: LocalCopy(url, may_download).
struct WantedResource {
    std::string url;
    bool may_download = false;
};

// Where one document's resources are stored.
class ResourceStore {
  public:
    virtual ~ResourceStore() = default;

    // Told, before the passes ask for them one by one, of resources they will ask for, in
    // document order, so that a store may fetch them side by side. What LocalCopy then gives is
    // the same as without it. A store that fetches nothing ahead does nothing.
    virtual void Prefetch(const std::vector<WantedResource>& /*wanted*/) {}

    // Returns the reference to write into the page (plain text, relative to the page file) for a
    // local copy of the resource at the absolute `url`, or an empty string when none could be
    // made. The browser's copy is taken first; with `may_download`, a download next.
    virtual std::string LocalCopy(const std::string& url, bool may_download) = 0;

    // Notes that the resource at `url` is left out for `reason` before any copy was tried (a
    // limit of the caller's own). A store that keeps no such notes does nothing.
    virtual void NotStored(const std::string& /*url*/, std::string /*reason*/) {}

    // The bytes of the local copy that LocalCopy named `reference`, or nothing when they cannot
    // be read back. A store that keeps no files gives nothing.
    virtual std::optional<std::string> ReadCopy(const std::string& /*reference*/) {
        return std::nullopt;
    }
    // Puts `bytes` in place of the local copy named `reference`, whole or not at all. False when
    // it could not be written: the copy is then as it was. A store that keeps no files gives false.
    virtual bool ReplaceCopy(const std::string& /*reference*/, std::string_view /*bytes*/) {
        return false;
    }
};

// A store that stores nothing and writes down what it is asked for, in order: a first reading of
// a document's passes learns with it which resources the real one will want.
class RecordingStore final : public ResourceStore {
  public:
    // Records the request; always an empty string (no copy).
    std::string LocalCopy(const std::string& url, bool may_download) override;

    const std::vector<WantedResource>& wanted() const { return wanted_; }

  private:
    std::vector<WantedResource> wanted_;
};

// How a DocumentStore fetches ahead. Borrowed parts, never owned.
struct StoreFetching {
    // Counts where resources came from, for the save's progress; null: not counted.
    FetchTally* tally = nullptr;
    // True once fetching ahead should end (the run is being stopped); empty: never.
    std::function<bool()> stop = {};
    // True: Prefetch does nothing, and every resource is fetched when the passes ask for it, one
    // at a time.
    bool serial = false;
};

// Told of each style sheet a document's links store, so that what the sheet refers to can be
// stored too.
class StyleSheetFollower {
  public:
    virtual ~StyleSheetFollower() = default;
    // `reference` is the sheet's local copy as the store named it, `url` where it came from.
    virtual void FollowStoredSheet(const std::string& reference, const std::string& url) = 0;
};

// The store of a saved document: its resources go into `resource_folder` (a name relative to
// the page file, such as "page_files") in `page_folder`, from the browser's `cache` or else
// through `downloader`. Either may be null: it is then not asked. Once `budget` (when not null) is
// spent, nothing more is stored, and each resource left out, or cut off by the end of the time,
// is counted in it. Each resource of which no copy could be made is noted in `missing` (when not
// null) with the reason: the one place a save learns what its copy lacks. Borrows all four.
// Prefetch looks up the wanted resources in the cache in rounds of several calls and downloads
// the rest side by side (ResourceDownloader::Prefetch), until all have come in, the budget is
// spent or `fetching.stop` says so; LocalCopy then answers from what came in, under the same
// names, limits and reasons as without it.
class DocumentStore final : public ResourceStore {
  public:
    // Cache lookups asked at once in one round.
    static constexpr std::size_t kCacheRound = 16;
    // The browser's answers held ahead at most, together: past it no more rounds are asked ahead,
    // and the rest is looked up as the passes come to it, so that a page of many large pictures
    // does not fill the memory.
    static constexpr std::size_t kAnswersAheadBytes = std::size_t{16} << 20;

    DocumentStore(std::filesystem::path page_folder, std::string resource_folder, UrlCache* cache,
                  ResourceDownloader* downloader, SaveBudget* budget = nullptr,
                  MissingResources* missing = nullptr, StoreFetching fetching = {});
    std::string LocalCopy(const std::string& url, bool may_download) override;
    void Prefetch(const std::vector<WantedResource>& wanted) override;
    void NotStored(const std::string& url, std::string reason) override;
    std::optional<std::string> ReadCopy(const std::string& reference) override;
    bool ReplaceCopy(const std::string& reference, std::string_view bytes) override;

  private:
    // The browser's cache, answering first from what a prefetch asked it (each answer once).
    class AnsweredCache final : public UrlCache {
      public:
        explicit AnsweredCache(UrlCache* live) : live_(live) {}
        std::optional<std::string> CachedContent(const std::string& url) override;
        void Keep(const std::string& url, std::optional<std::string> content);
        // The bytes of the answers kept and not yet given.
        std::size_t bytes() const { return bytes_; }

      private:
        UrlCache* live_;
        std::unordered_map<std::string, std::optional<std::string>> answers_;
        std::size_t bytes_ = 0;
    };

    std::string LocalCopyCounted(const std::string& url, bool may_download);
    bool Stopped() const;

    std::filesystem::path page_folder_;
    std::string resource_folder_;
    UrlCache* cache_;
    AnsweredCache answered_;
    StoreFetching fetching_;
    ResourceDownloader* downloader_;
    SaveBudget* budget_;
    MissingResources* missing_;
    // Whether the copy LocalCopyCounted last made was downloaded.
    bool last_downloaded_ = false;
    // The resources whose whole answer came in ahead: storing them costs no more waiting, so the
    // end of the time does not leave them out.
    std::unordered_set<std::string> came_in_ahead_;
};

// Where and how one document's resources are stored. Borrowed, never owned.
struct DocumentResources {
    // The document's URL: relative references resolve against it.
    std::string document_url;
    // The folder that receives the document's resources and frames, relative to the page file.
    std::string resource_folder;
    // True when nothing may be downloaded: style sheets then come from the browser only, and
    // images and backgrounds are left alone.
    bool no_download = false;
    // Null when nothing may be stored: every value then stays as it is.
    ResourceStore* store = nullptr;
    // When set, each linked style sheet stored is handed to it once stored; null: a sheet is
    // stored as it is.
    StyleSheetFollower* style_sheets = nullptr;
    // True when a value beginning with "//" takes the document's scheme, as a browser reads it;
    // false keeps the classic rules, which put it after the site root.
    bool scheme_relative = false;
};

// The reference, as markup, to a local copy of what `url` names (not a kept value), or nothing
// when no copy could be made or `resources` has no store.
std::optional<std::string> LocalCopyOf(const MarkupUrl& url, const DocumentResources& resources);
// The same for a style sheet, which is then handed to the resources' style sheet follower.
std::optional<std::string> StyleSheetCopyOf(const MarkupUrl& url,
                                            const DocumentResources& resources);
