/*
 * Turns archives on disk into index rows. AddSavedPage reads one page file back from its archive
 * and writes its row into an index opened for that call. RebuildIndex walks folder trees, reads
 * every archive it finds and adds its pages, then removes the rows of archives that are gone from
 * trees it could list whole. Both read the contents files of an archive's folder before its pages,
 * so titles and URLs come from there first. Paths are made absolute and lexically normal, the form
 * ReadArchivedPages expects and the form the prefix tests below compare.
 */
#include "index/index_updates.h"

#include <algorithm>
#include <map>
#include <system_error>
#include <utility>

#include "index/archived_pages.h"
#include "index/page_index_store.h"
#include "links/caseless.h"

namespace fs = std::filesystem;

namespace {

// When fs::absolute fails, the path as given is normalized instead, so the result may stay
// relative. For example, "a/../b.zip" becomes "<working folder>/b.zip".
std::string NormalPath(const fs::path& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return (error ? path : absolute).lexically_normal().string();
}

// True when `path` lies inside `folder` (both lexically normal).
bool LiesIn(const std::string& path, const std::string& folder) {
    if (folder.empty()) return false;
    // The added slash keeps "/data/arch" from matching "/data/archive/x.zip". A folder that
    // already ends in "/", such as "/" itself, is used as it is.
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    return path.starts_with(prefix);
}

// The ZIP archives in `folder` and its subfolders, sorted; links are not followed, so that
// nothing outside the tree is taken for part of it.
std::vector<std::string> ArchivesIn(const std::string& folder, std::string& failure) {
    std::vector<std::string> archives;
    std::error_code error;
    // skip_permission_denied passes over subfolders that cannot be entered instead of failing the
    // walk. The error_code overloads report failures in `error` instead of throwing.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                        error);
    if (error) {
        failure = "The folder " + folder + " cannot be read: " + error.message();
        return archives;
    }
    // A failed step ends the walk. The archives found so far are still returned, together with a
    // failure message.
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        // symlink_status looks at a link itself, so a link to a ZIP file is not a regular file and
        // is passed over. An entry whose status cannot be read is skipped.
        const fs::file_status status = it->symlink_status(error);
        if (error || !fs::is_regular_file(status)) continue;
        if (EndsWithCaseless(it->path().filename().string(), ".ZIP")) {
            archives.push_back(it->path().lexically_normal().string());
        }
    }
    if (error) failure = "The folder " + folder + " could not be read whole: " + error.message();
    std::sort(archives.begin(), archives.end());
    return archives;
}

}  // namespace

Status AddSavedPage(const fs::path& database, const std::string& archive_path,
                    const std::string& page_file, const std::string& title,
                    const std::string& url) {
    // Normalized so the archive's path has the form ReadArchivedPages requires, the same form a
    // rebuild stores for that file.
    const std::string archive = NormalPath(archive_path);
    ContentsEntries contents;
    ReadContentsEntries(fs::path(archive).parent_path().string(), contents);
    // Passing `page_file` limits the read to that one entry of the archive.
    Result<std::vector<IndexedPage>> pages = ReadArchivedPages(archive, contents, page_file);
    if (!pages.ok()) return pages.status();
    // The index is opened only once the page has been read back, so a damaged archive fails
    // without opening it.
    Result<std::unique_ptr<PageIndex>> index = PageIndex::Open(database);
    if (!index.ok()) return index.status();
    std::vector<IndexedPage> found = std::move(pages).value();
    for (IndexedPage& page : found) {
        // A page whose contents entry could not be written is still found by what it was.
        if (page.url.empty()) {
            page.title = title;
            page.url = url;
        }
        if (Status status = index.value()->Add(page); !status.ok()) return status;
    }
    return Status();
}

Result<RebuildReport> RebuildIndex(PageIndexStore& index, const std::vector<fs::path>& folders,
                                   const RebuildProgress& progress) {
    RebuildReport report;
    std::vector<std::string> roots;
    std::vector<std::string> archives;
    for (const fs::path& folder : folders) {
        const std::string root = NormalPath(folder);
        std::error_code error;
        // A path whose kind cannot be checked is reported as not existing, like a missing one.
        if (!fs::is_directory(root, error)) {
            report.skipped.push_back("The folder " + root + " does not exist.");
            continue;
        }
        std::string failure;
        std::vector<std::string> found = ArchivesIn(root, failure);
        if (!failure.empty()) report.skipped.push_back(failure);
        // An unreadable part of a tree keeps the rows of its archives.
        if (failure.empty()) roots.push_back(root);
        archives.insert(archives.end(), found.begin(), found.end());
    }
    // Nested or repeated folders can list the same archive twice; sorting and unique make each
    // archive read once.
    std::sort(archives.begin(), archives.end());
    archives.erase(std::unique(archives.begin(), archives.end()), archives.end());

    // Contents files are read once per folder, for all the archives in it.
    std::map<std::string, ContentsEntries> contents_by_folder;
    for (std::size_t i = 0; i < archives.size(); ++i) {
        const std::string& archive = archives[i];
        const std::string folder = fs::path(archive).parent_path().string();
        // `fresh` is true only for the first archive of a folder, so that folder's contents files
        // are read then and reused afterwards.
        auto [contents, fresh] = contents_by_folder.try_emplace(folder);
        if (fresh) ReadContentsEntries(folder, contents->second);
        Result<std::vector<IndexedPage>> pages = ReadArchivedPages(archive, contents->second);
        if (!pages.ok()) {
            // A failed archive adds no rows and keeps its old ones; the rebuild goes on with the
            // next archive.
            report.skipped.push_back(pages.status().message() + "; skipped, left as it is.");
        } else {
            ++report.archives;
            for (const IndexedPage& page : pages.value()) {
                // A write failure ends the whole rebuild and returns that failure instead of the
                // report.
                if (Status status = index.Add(page); !status.ok()) return status;
                ++report.pages;
            }
        }
        // `done` counts skipped archives as well as read ones, so the third of ten archives
        // reports (3, 10, path).
        if (progress) progress(i + 1, archives.size(), archive);
    }

    Result<std::vector<std::string>> known = index.Archives();
    if (!known.ok()) return known.status();
    for (const std::string& archive : known.value()) {
        // Only rows under a root that was listed whole may be forgotten. Rows of archives in other
        // folders, or in trees read only in part, are kept.
        const bool in_tree = std::any_of(roots.begin(), roots.end(), [&](const std::string& root) {
            return LiesIn(archive, root);
        });
        std::error_code error;
        // A dangling link still exists as a link, so its rows stay. Rows are removed only when
        // nothing at all is at the path.
        if (!in_tree || fs::exists(fs::symlink_status(archive, error))) continue;
        // A failed check (for example, a parent that cannot be searched) keeps the rows. Only "no
        // such file" counts as gone.
        if (error && error != std::errc::no_such_file_or_directory) continue;
        if (Status status = index.ForgetArchive(archive); !status.ok()) return status;
        ++report.forgotten;
    }
    return report;
}
