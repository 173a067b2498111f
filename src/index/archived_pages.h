#pragma once

// Reads the saved pages of one ZIP archive as the index keeps them: each page file with the text
// of its frames, where the archive lies in its folder tree, and the titles and URLs that the
// contents files beside it give. Only reads; an archive or contents file is never changed.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/status.h"
#include "index/page_index.h"

// Where an archive lies in its archive folder, read from its path: NAME_YYMMDD.ZIP is daily,
// NAME_YYMM.ZIP monthly, NAME_YY.ZIP annual, NAME_.ZIP permanent, each of subfolder NAME (empty
// for none), in the folder that holds the subfolder (when the archive's own folder is named NAME
// without regard to case) or else in the archive's own folder. Any other name is of period Other,
// in the archive's own folder, without a subfolder.
struct ArchivePlace {
    std::string folder;  // absolute, ends in "/"
    std::string subfolder;
    ArchivePeriod period = ArchivePeriod::kOther;
};
ArchivePlace PlaceOfArchive(const std::string& archive_path);

// The title and URL of one contents entry.
struct ContentsDescription {
    std::string title;
    std::string url;
};
// Contents entries by the archive's name (upper case, without folder) and the page file's name.
using ContentsEntries = std::map<std::pair<std::string, std::string>, ContentsDescription>;

// Reads every contents file ("..._Contents.txt" in any case) in `folder` into `entries`; a later
// entry for the same page replaces an earlier one. Unreadable files are passed over.
void ReadContentsEntries(const std::string& folder, ContentsEntries& entries);

// Reads the pages of the archive at `archive_path` (absolute, lexically normal): every top-level
// ".htm" or ".html" entry, or only the entry `only_entry` when it is not empty, each with the
// visible text of the frames its markup refers to that the archive holds (nested frames too).
// Titles and URLs come from `contents` when an entry there names the page, else the title is the
// page's own and the URL empty; `saved` is the page entry's date and time.
//
// Fails, saying why, when the file cannot be read as a ZIP archive, or an entry read fails (a
// damaged archive): then nothing of the archive is returned.
Result<std::vector<IndexedPage>> ReadArchivedPages(const std::string& archive_path,
                                                   const ContentsEntries& contents,
                                                   const std::string& only_entry = "");
