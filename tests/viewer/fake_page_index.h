#pragma once

// An index of saved pages in memory, for the viewer's unit tests: search is a caseless substring
// match on the text, its snippet the matched word in the index's markers. For tests only.

#include <string>
#include <vector>

#include "index/page_index.h"

class FakePageIndex : public PageIndex {
  public:
    // Adds the page with the next id and returns the id.
    std::int64_t Insert(IndexedPage page);

    Status Add(const IndexedPage& page) override;
    Result<std::vector<SearchHit>> Search(const std::string& query, int limit, int offset) override;
    Result<std::vector<IndexedPage>> Browse(const BrowseFilter& filter) override;
    Result<std::vector<IndexGroup>> Groups() override;
    Result<std::optional<IndexedPage>> Find(std::int64_t id) override;
    Result<std::optional<IndexedPage>> FindEntry(const std::string& archive_path,
                                                 const std::string& entry_name) override;
    Result<bool> HoldsArchive(const std::string& archive_path) override;

    std::vector<IndexedPage> pages;
    std::vector<std::string> searched;  // every query, in order
};
