/*
 * Repairs an archive folder tree through the ZIP library. RepairArchiveFolder loads the library,
 * lists the folder and its subfolders, and passes each folder to RepairOneFolder. RepairOneFolder
 * gathers the folder's archives from *.zip files and from journal names, and notes which archives
 * have a journal. It then runs the library's recovery on each archive and looks at the journal and
 * the archive afterwards to tell a rollback from a removal. All counts and report lines build up
 * in one FolderRepair shared by every call, which ends with a summary line.
 */
#include "archive/folder_repair.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>

#include "archive/zip_files.h"
#include "base/unicode.h"
#include "dz_ez32/dz_ez32.h"
#include "platform/zip_library.h"

namespace fs = std::filesystem;

namespace {

// Beside an archive NAME, the ZIP library keeps ".NAME.Dz_Ez32-journal" while a save into it
// runs (and ".NAME.Dz_Ez32-journal.new" while that journal is written).
constexpr std::string_view kJournalSuffix = ".Dz_Ez32-journal";
constexpr std::string_view kPendingSuffix = ".Dz_Ez32-journal.new";

// Example: "/a/X.ZIP" gives "/a/.X.ZIP.Dz_Ez32-journal".
fs::path JournalOf(const fs::path& archive) {
    return archive.parent_path() /
           ("." + archive.filename().string() + std::string(kJournalSuffix));
}

// The archive a journal name belongs to, or "" for another name.
std::string ArchiveOfJournal(std::string_view name) {
    if (!name.starts_with('.')) return {};
    // Example: ".X.ZIP.Dz_Ez32-journal.new" does not end with the journal suffix but does end with
    // the pending one, and gives "X.ZIP". The size test rejects a name that is only the dot and a
    // suffix.
    for (const std::string_view suffix : {kJournalSuffix, kPendingSuffix}) {
        if (name.size() > 1 + suffix.size() && name.ends_with(suffix)) {
            return std::string(name.substr(1, name.size() - 1 - suffix.size()));
        }
    }
    return {};
}

// Runs the library's recovery for one archive: it rolls back the interrupted saves of the
// archive's folder and checks that the archive can be read.
int Recover(ZipLibrary& library, const fs::path& archive) {
    const int handle = library.DzipStart();
    // With a negative handle no session was started, so there is nothing to end.
    if (handle < 0) return DZ_E_TOO_MANY;
    int result = DZ_E_OPTION;
    if (library.SetZipValue(handle, DZ_OPTION_ACTION, DZ_ACTION_RECOVER) == 0 &&
        library.SetZipString(handle, DZ_OPTION_ARCHIVE, archive.string()) == 0) {
        result = library.DzipEasy(handle);
    }
    // The session is ended whether or not the options were accepted, so a rejected option never
    // leaves it open.
    library.DzipEnd(handle);
    return result;
}

void RepairOneFolder(ZipLibrary& library, const fs::path& folder, FolderRepair& repair) {
    // A set, so an archive seen both as a file and through its journals is recovered once, in name
    // order.
    std::set<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (const std::string archive = ArchiveOfJournal(name); !archive.empty()) {
            names.insert(archive);
            continue;
        }
        std::error_code type_error;
        if (it->is_regular_file(type_error) &&
            UpperCase(it->path().extension().string()) == ".ZIP") {
            names.insert(name);
        }
    }
    // An unreadable listing counts once for the whole folder and stops its work; a partial list is
    // never recovered.
    if (error) {
        ++repair.unsound;
        repair.report.push_back("cannot read the folder " + folder.string() + ": " +
                                error.message());
        return;
    }
    // The first recovery rolls back every interrupted save of the folder: which archives had one
    // is noted before.
    std::set<std::string> interrupted;
    for (const std::string& name : names) {
        if (fs::exists(JournalOf(folder / name), error)) interrupted.insert(name);
    }
    for (const std::string& name : names) {
        const fs::path archive = folder / name;
        const bool was_interrupted = interrupted.contains(name);
        const int result = Recover(library, archive);
        // A journal that is gone after recovery marks a rollback. A journal that remains is not
        // counted as rolled back.
        const bool rolled_back = was_interrupted && !fs::exists(JournalOf(archive), error);
        // A name known only from a ".new" journal, with no archive and no journal, had no save to
        // undo and is not counted.
        if (!fs::exists(archive, error) && !was_interrupted) continue;  // a leftover half journal
        ++repair.archives;
        if (rolled_back) {
            ++repair.rolled_back;
            // If the archive is gone after a rollback, the undone save was the one creating it.
            repair.report.push_back(fs::exists(archive, error)
                                        ? "rolled back an interrupted save: " + archive.string()
                                        : "removed " + archive.string() +
                                              ", which an interrupted save had begun to create");
        }
        if (result == DZ_OK) continue;
        ++repair.unsound;
        if (result == DZ_E_NOT_ZIP) {
            repair.report.push_back("not a readable ZIP archive, left as it is: " +
                                    archive.string());
        } else {
            repair.report.push_back(archive.string() + ": " + LibraryFailure(result).message());
        }
    }
}

}  // namespace

FolderRepair RepairArchiveFolder(ZipLibraryLoader& loader, const fs::path& folder) {
    FolderRepair repair;
    const std::unique_ptr<ZipLibrary> library = loader.Load();
    std::error_code error;
    if (!library) {
        ++repair.unsound;
        repair.report.push_back("Could not load Dz_Ez32 !");
    } else if (!fs::is_directory(folder, error)) {
        ++repair.unsound;
        repair.report.push_back("no such folder: " + folder.string());
    } else {
        // The top folder stays first. The subfolders are sorted by path, so each parent comes
        // before its children and reports come in a stable order.
        std::vector<fs::path> folders = {folder};
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            std::error_code type_error;
            // Links to folders are not listed, so each folder is visited through its own path
            // only.
            if (it->is_directory(type_error) && !it->is_symlink(type_error)) {
                folders.push_back(it->path());
            }
        }
        std::sort(folders.begin() + 1, folders.end());
        for (const fs::path& one : folders) RepairOneFolder(*library, one, repair);
    }
    // This line is always added, even after a failure. For example, 1 archive and 2 problems give
    // "checked 1 archive in F: 0 interrupted saves rolled back, 2 problems left".
    repair.report.push_back("checked " + std::to_string(repair.archives) + " archive" +
                            (repair.archives == 1 ? "" : "s") + " in " + folder.string() + ": " +
                            std::to_string(repair.rolled_back) + " interrupted save" +
                            (repair.rolled_back == 1 ? "" : "s") + " rolled back, " +
                            std::to_string(repair.unsound) + " problem" +
                            (repair.unsound == 1 ? "" : "s") + " left");
    return repair;
}
