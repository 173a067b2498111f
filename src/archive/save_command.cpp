#include "archive/save_command.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "archive/archive_entries.h"
#include "archive/archive_tree.h"
#include "archive/contents_file.h"
#include "archive/zip_files.h"
#include "base/file_lock.h"
#include "base/status.h"
#include "base/unicode.h"
#include "capture/folder_tree.h"
#include "capture/page_save.h"
#include "links/file_naming.h"
#include "platform/document.h"
#include "platform/user_interface.h"

namespace fs = std::filesystem;

namespace {

// Saves in one data folder take turns: the work folder is cleared and packed whole.
constexpr const char* kWorkFolderLock = ".kestrune-save.lock";
constexpr std::chrono::minutes kLongestLockWait{10};

// Takes the data folder's save lock, with the wait cursor on while another save holds it. Gives
// up (kTimedOut) as soon as the run is being stopped.
FileLock::Outcome TakeSaveLock(FileLock& lock, const fs::path& data_folder,
                               const SaveServices& services) {
    const fs::path path = data_folder / kWorkFolderLock;
    const FileLock::Outcome first = lock.Lock(path, std::chrono::milliseconds(0), {}, 0600);
    if (first != FileLock::Outcome::kTimedOut) return first;
    const ScopedWaitCursor waiting(services.ui);
    // In short waits, to look between them whether the run is being stopped.
    constexpr std::chrono::milliseconds kStep{200};
    for (auto waited = std::chrono::milliseconds(0); waited < kLongestLockWait; waited += kStep) {
        if (services.cancelled && services.cancelled()) return FileLock::Outcome::kTimedOut;
        const FileLock::Outcome outcome =
            lock.Lock(path, kStep, std::chrono::milliseconds(100), 0600);
        if (outcome != FileLock::Outcome::kTimedOut) return outcome;
    }
    return FileLock::Outcome::kTimedOut;
}

// The first part of each entry name: a page file or a resource folder.
std::unordered_set<std::string> TopLevelNames(const std::unordered_set<std::string>& names) {
    std::unordered_set<std::string> top;
    for (const std::string& name : names) top.insert(name.substr(0, name.find('/')));
    return top;
}

}  // namespace

int SaveToArchive(const SaveChoices& choices, std::unique_ptr<Document> document,
                  const SaveServices& services, SavedPage* saved) {
    UserInterface& ui = services.ui;
    if (choices.UseSaveAsDialog) return 1;
    if (document == nullptr) {
        ui.ShowMessage("Could not receive reference to HTMLDocument object !");
        return 0;
    }

    const fs::path& data_folder = services.data_folder;
    // A folder given relative is the data folder's.
    const std::string folder = fs::path(choices.Folder).is_absolute()
                                   ? choices.Folder
                                   : (data_folder / choices.Folder).string();
    FileLock lock;
    const auto cancelled = [&services] { return services.cancelled && services.cancelled(); };
    if (TakeSaveLock(lock, data_folder, services) != FileLock::Outcome::kLocked) {
        if (cancelled()) return 0;
        ui.ShowAlert("Another save into " + data_folder.string() +
                     " has not finished; try again when it has.");
        return 0;
    }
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
        return 0;
    }
    std::string page_file;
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
            .cancelled = services.cancelled,
        };
        page_file = SavePage(std::move(document), work_folder, !choices.SaveImages, "",
                             choices.WaitComplete, capture);
    }
    // A stopped run leaves no half-saved page behind.
    if (cancelled()) {
        RemoveFolderTree(work_folder.string(), /*keep_folder=*/true);
        return 0;
    }
    if (page_file.empty()) return 0;

    const std::string date_stamp = DateStamp(services.today());
    const std::string page_path = (work_folder / page_file).string();
    const std::string file_spec = (work_folder / "*.*").string();

    if (choices.PagePreview) {
        ui.OpenInViewer(page_path);
        if (!ui.AskYesNo("Save a page into daily archive ?", "Page preview")) {
            fs::remove(page_path, error);
            return 0;
        }
    }

    std::string archive_path;
    if (period == ArchivePeriod::kOther) {
        archive_path = ui.AskZipFileName();
        if (archive_path.empty()) return 0;
        if (fs::path(archive_path).is_relative())
            archive_path = (data_folder / archive_path).string();
    } else {
        archive_path = ArchivePath(folder, choices.Subfolder, date_stamp, period);
    }

    Status failure;
    const int packed =
        ZipFiles(services.zip_library, ui, archive_path, file_spec, 0, 1, 1, 1, 1, &failure);
    if (packed == kZipLibraryNotLoaded) return 0;
    if (packed != kZipPacked) {
        ui.ShowAlert("Could not add the page to " + archive_path + " ! " + ResultCodeText(failure));
        return 0;
    }

    fs::remove(page_path, error);
    const std::string description = choices.PageName + "   " + choices.PageUrl;
    if (period == ArchivePeriod::kOther) {
        // The entry names the archive the user chose, in the contents file beside it.
        AppendContentsEntry(ui, "", archive_path, page_path, description);
    } else {
        AppendContentsEntry(ui, ResolveSubfolder(folder, choices.Subfolder),
                            ArchiveName(choices.Subfolder, PeriodStamp(date_stamp, period)),
                            page_path, description);
    }
    if (saved != nullptr) *saved = SavedPage{archive_path, page_file};
    return 1;
}
