#pragma once

// The index as its own maintenance sees it: the page index and what a rebuild needs beyond it.
// Callers that only add and query pages use PageIndex.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "index/page_index.h"

// The schema version this program writes, kept in the database's user_version.
inline constexpr int kPageIndexSchemaVersion = 1;

class PageIndexStore : public PageIndex {
  public:
    // As PageIndex::Open.
    static Result<std::unique_ptr<PageIndexStore>> OpenStore(const std::filesystem::path& database);

    // The archive paths that some row names, sorted.
    virtual Result<std::vector<std::string>> Archives() = 0;
    // Removes every row of the archive at `archive_path`; none there is no failure.
    virtual Status ForgetArchive(const std::string& archive_path) = 0;
};
