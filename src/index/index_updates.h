#pragma once

// Keeping the index in step with the archives: the row of a page just saved, and a rebuild of
// the index from archive folders. The archives are the truth: neither ever writes to them.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/status.h"

class PageIndex;
class PageIndexStore;

// Adds the row of the page file `page_file` just saved into the archive at `archive_path`, read
// back from the archive as a rebuild would read it (frames included), with the title and URL of
// its contents entry; when no contents entry names it, `title` and `url` stand in. The index is
// the one at `database`, opened for this call. Fails, saying why, when the index cannot be
// opened or written or the page cannot be read back; the archive is never touched.
Status AddSavedPage(const std::filesystem::path& database, const std::string& archive_path,
                    const std::string& page_file, const std::string& title, const std::string& url);

// What a rebuild went through.
struct RebuildReport {
    std::size_t archives = 0;          // archives read
    std::size_t pages = 0;             // rows added or renewed
    std::size_t forgotten = 0;         // archives gone from the folders whose rows were removed
    std::vector<std::string> skipped;  // why each archive that could not be read was passed over
};

// Progress of a rebuild: `done` archives of `total`, the one just read being `archive`.
using RebuildProgress =
    std::function<void(std::size_t done, std::size_t total, const std::string& archive)>;

// Adds to `index` a row for every page of every ZIP archive in `folders` and their subfolders
// (renewing rows already there), titles and URLs from the contents files beside them. An archive
// that cannot be read is reported in `skipped` and its rows left as they were; the rows of
// archives under `folders` that no longer exist are removed. Folders that do not exist are
// reported in `skipped` too. Fails only when the index cannot be written.
Result<RebuildReport> RebuildIndex(PageIndexStore& index,
                                   const std::vector<std::filesystem::path>& folders,
                                   const RebuildProgress& progress = {});
