#pragma once

// Counts where the resources of one save came from (the browser's cache, the network, nowhere)
// and tells the save's progress after each change. A page and its frames share one tally, so the
// counts only grow. Each resource is counted once by its URL, however often the page names it.
// Not for deciding anything about a save: it only reports.

#include <string>
#include <unordered_map>

#include "platform/save_progress.h"

class FetchTally {
  public:
    enum class Source { kCache, kNetwork, kFailed };

    // `progress` (borrowed; null: nobody is told) receives the counts after each change.
    explicit FetchTally(SaveProgress* progress) : progress_(progress) {}
    FetchTally(const FetchTally&) = delete;
    FetchTally& operator=(const FetchTally&) = delete;

    // Counts `url` as asked for. Nothing when it was already.
    void Ask(const std::string& url);
    // Counts what `url` came to, asking for it first when it was not. Nothing when it was
    // already counted as come in.
    void Came(const std::string& url, Source source);
    // True once Came was counted for `url`.
    bool HasCome(const std::string& url) const;

    const FetchCounts& counts() const { return counts_; }
    SaveProgress* progress() const { return progress_; }

  private:
    SaveProgress* progress_;
    FetchCounts counts_;
    // URL -> whether it has come in.
    std::unordered_map<std::string, bool> come_;
};
