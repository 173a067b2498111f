/*
 * Counts each URL once. come_ maps each URL to whether it has come in: Ask adds a URL to the total
 * the first time it is seen, and Came also marks it as come and raises exactly one source count.
 * Progress is told after each change.
 */
#include "links/fetch_tally.h"

void FetchTally::Ask(const std::string& url) {
    if (!come_.try_emplace(url, false).second) return;
    ++counts_.total;
    if (progress_ != nullptr) progress_->Fetched(counts_);
}

void FetchTally::Came(const std::string& url, Source source) {
    Ask(url);
    // Ask has just made sure the entry exists, so this lookup never inserts; a second Came for the
    // same URL returns here.
    bool& come = come_[url];
    if (come) return;
    come = true;
    switch (source) {
        case Source::kCache:
            ++counts_.from_cache;
            break;
        case Source::kNetwork:
            ++counts_.from_network;
            break;
        case Source::kFailed:
            ++counts_.failed;
            break;
    }
    if (progress_ != nullptr) progress_->Fetched(counts_);
}

bool FetchTally::HasCome(const std::string& url) const {
    const auto found = come_.find(url);
    return found != come_.end() && found->second;
}
