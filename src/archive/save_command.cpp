#include "archive/save_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "archive/archive_entries.h"
#include "archive/contents_file.h"
#include "archive/zip_files.h"
#include "base/file_io.h"
#include "base/file_lock.h"
#include "base/status.h"
#include "base/unicode.h"
#include "capture/folder_tree.h"
#include "capture/page_save.h"
#include "links/file_naming.h"
#include "links/save_budget.h"
#include "platform/document.h"
#include "platform/save_progress.h"
#include "platform/user_interface.h"

namespace fs = std::filesystem;

namespace {

// Saves in one data folder take turns: the work folder is cleared and packed whole.
constexpr const char* kWorkFolderLock = ".kestrune-save.lock";
constexpr std::chrono::minutes kLongestLockWait{10};

// The page a save is busy with, as it wrote it into the lock file it holds (see SaveLockHolder).
std::string PageOfHolder(const FileLock& lock) {
    std::string page(1024, '\0');
    const ssize_t got = ::pread(lock.fd(), page.data(), page.size(), 0);
    page.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return page.empty() ? "another page" : page;
}

// Takes the data folder's save lock. While another save holds it the user is told whose save is
// awaited, before the wait, and the wait cursor is on. Gives up (kTimedOut) as soon as the run is
// being stopped. kNoLockFile leaves errno set.
FileLock::Outcome TakeSaveLock(FileLock& lock, const fs::path& data_folder,
                               const SaveServices& services) {
    const fs::path path = data_folder / kWorkFolderLock;
    const FileLock::Outcome first = lock.Lock(path, std::chrono::milliseconds(0), {}, 0600);
    if (first != FileLock::Outcome::kTimedOut) return first;
    UserInterface& ui = services.ui;
    ui.ShowNotice("waiting for the save of " + PageOfHolder(lock) + " to finish");
    const ScopedWaitCursor waiting(ui);
    // In short waits, to look between them whether the run is being stopped.
    constexpr std::chrono::milliseconds kStep{200};
    FileLock::Outcome outcome = FileLock::Outcome::kTimedOut;
    for (auto waited = std::chrono::milliseconds(0);
         waited < kLongestLockWait && outcome == FileLock::Outcome::kTimedOut; waited += kStep) {
        if (services.cancelled && services.cancelled()) break;
        outcome = lock.Lock(path, kStep, std::chrono::milliseconds(100), 0600);
    }
    const int lock_error = errno;
    ui.ShowNotice("");
    errno = lock_error;
    return outcome;
}

// Writes the page being saved into the held lock file, for a save that waits to name it.
void SaveLockHolder(const FileLock& lock, const SaveChoices& choices) {
    const std::string page = choices.PageName.empty() ? choices.PageUrl : choices.PageName;
    if (::ftruncate(lock.fd(), 0) == 0) WriteAll(lock.fd(), page);
}

// The first part of each entry name: a page file or a resource folder.
std::unordered_set<std::string> TopLevelNames(const std::unordered_set<std::string>& names) {
    std::unordered_set<std::string> top;
    for (const std::string& name : names) top.insert(name.substr(0, name.find('/')));
    return top;
}

}  // namespace

SaveOutcome SaveToArchive(const SaveChoices& choices, std::unique_ptr<Document> document,
                          const SaveServices& services, SavedPage* saved) {
    UserInterface& ui = services.ui;
    if (choices.UseSaveAsDialog) return SaveOutcome::kSaved;
    if (document == nullptr) {
        ui.ShowMessage("Could not receive reference to HTMLDocument object !");
        return SaveOutcome::kStopped;
    }

    const fs::path& data_folder = services.data_folder;
    // A folder given relative is the data folder's.
    const std::string folder = fs::path(choices.Folder).is_absolute()
                                   ? choices.Folder
                                   : (data_folder / choices.Folder).string();
    FileLock lock;
    const auto cancelled = [&services] { return services.cancelled && services.cancelled(); };
    switch (TakeSaveLock(lock, data_folder, services)) {
        case FileLock::Outcome::kLocked:
            break;
        case FileLock::Outcome::kNoLockFile: {
            // Say what it is (a read-only folder, a full disk), not that another save is busy.
            const std::string reason = std::strerror(errno);
            ui.ShowAlert("The data folder " + data_folder.string() +
                         " cannot be written: " + reason + ". Nothing was saved.");
            return SaveOutcome::kStopped;
        }
        case FileLock::Outcome::kTimedOut:
            if (cancelled()) return SaveOutcome::kStopped;
            ui.ShowAlert("Another save into " + data_folder.string() +
                         " has not finished; try again when it has.");
            return SaveOutcome::kStopped;
    }
    SaveLockHolder(lock, choices);
    const fs::path work_folder = data_folder / kWorkFolder;
    std::error_code error;
    fs::create_directory(work_folder, error);
    // Only this page goes into the archive: whatever earlier saves left goes first.
    RemoveFolderTree(work_folder.string(), /*keep_folder=*/true);

    // A page saved twice into one archive gets fresh names rather than the earlier save's.
    const ArchivePeriod period = choices.ZipType;
    std::unordered_set<std::string> taken;
    if (period != ArchivePeriod::kOther) {
        const std::string archive =
            ArchivePath(folder, choices.Subfolder, DateStamp(services.today()), period);
        if (const auto names = ReadArchiveEntryNames(archive)) taken = TopLevelNames(*names);
    }

    if (!fs::is_directory(work_folder, error)) {
        ui.ShowAlert("Could not create folder " + work_folder.string() + " !");
        return SaveOutcome::kStopped;
    }
    std::string page_file;
    SaveBudget budget(services.time_limit, services.now);
    MissingResources missing;
    {
        CaptureServices capture{
            .ui = ui,
            .downloader = services.downloader,
            .url_parser = services.url_parser,
            .pause = services.pause,
            .stem_taken =
                [&taken](const std::string& stem) {
                    const std::string lower = LowerCase(stem);
                    return taken.contains(lower + ".htm") || taken.contains(lower + "_files");
                },
            .budget = &budget,
            .cancelled = services.cancelled,
            .modern_parts = services.modern_parts,
            .missing = &missing,
            .progress = services.progress,
            .serial_fetch = services.serial_fetch,
        };
        page_file = SavePage(std::move(document), work_folder, !choices.SaveImages, "",
                             choices.WaitComplete, capture);
    }
    // A stopped run leaves no half-saved page behind.
    const auto abandon = [&work_folder] {
        RemoveFolderTree(work_folder.string(), /*keep_folder=*/true);
        return SaveOutcome::kStopped;
    };
    if (cancelled()) return abandon();
    if (page_file.empty()) return SaveOutcome::kStopped;

    const std::string date_stamp = DateStamp(services.today());
    const std::string page_path = (work_folder / page_file).string();
    const std::string source_pattern = (work_folder / "*.*").string();

    if (choices.PagePreview) {
        ui.OpenInViewer(page_path);
        if (!ui.AskYesNo("Save a page into daily archive ?", "Page preview")) {
            fs::remove(page_path, error);
            return SaveOutcome::kStopped;
        }
    }

    std::string archive_path;
    if (period == ArchivePeriod::kOther) {
        archive_path = ui.AskZipFileName();
        if (archive_path.empty()) return SaveOutcome::kStopped;
        if (fs::path(archive_path).is_relative())
            archive_path = (data_folder / archive_path).string();
    } else {
        archive_path = ArchivePath(folder, choices.Subfolder, date_stamp, period);
    }

    // The last moment a cancel leaves no trace: the packing, once begun, adds the page whole.
    if (cancelled()) return abandon();
    const auto stage = [&services](SaveStage begun) {
        if (services.progress != nullptr) services.progress->Stage(begun);
    };
    stage(SaveStage::kPacking);
    Status failure;
    // The work folder whole, its names as within it, folders included, in a progress window.
    const ZipPacking packing{
        .show_progress = true, .relative_names = true, .subfolders = true, .folder_entries = true};
    const ZipOutcome packed =
        ZipFiles(services.zip_library, ui, archive_path, source_pattern, packing, &failure);
    if (packed == ZipOutcome::kLibraryNotLoaded) return SaveOutcome::kStopped;
    if (packed != ZipOutcome::kPacked) {
        ui.ShowAlert("Could not add the page to " + archive_path + " ! " + ResultCodeText(failure));
        return SaveOutcome::kStopped;
    }

    fs::remove(page_path, error);
    stage(SaveStage::kContents);
    const std::string description = choices.PageName + "   " + choices.PageUrl;
    if (period == ArchivePeriod::kOther) {
        // The entry names the archive the user chose, in the contents file beside it.
        AppendContentsEntry(ui, "", archive_path, page_path, description);
    } else {
        // The contents file and its entry take the subfolder's name as listed, not as on disk.
        const std::string base = folder.empty() || folder.ends_with('/') ? folder : folder + "/";
        AppendContentsEntry(ui, choices.Subfolder.empty() ? folder : base + choices.Subfolder,
                            ArchiveName(choices.Subfolder, PeriodStamp(date_stamp, period)),
                            page_path, description);
    }
    if (saved != nullptr) *saved = SavedPage{archive_path, page_file, missing.List()};
    if (budget.NotStored() > 0) {
        ui.ShowMessage("The page was archived without " + std::to_string(budget.NotStored()) +
                       " of its resources: the time for storing them (" +
                       std::to_string(budget.Limit().count()) +
                       " s: --time-limit, or \"Time limit for resources...\" in the dialog's "
                       "menu) ran out. The page keeps their web addresses.");
    }
    return SaveOutcome::kSaved;
}
