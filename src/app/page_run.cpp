/*
 * Carries one page from the browser into an archive for the --batch and --open runs. StartUp finds
 * the page and fills the dialog's members, ResolveSaveDestination lays the command line over the
 * stored defaults, then SaveToArchive stores the page and IndexSavedPage adds its search-index
 * row. RunProgress is finished by SavePageOf and again by ArchivePageOf and RunPageSave; the
 * timings are printed by the first Finish after a stage has begun, and later calls print nothing
 * more. RunPageSave hands the body a RememberingUserInterface so that a failed run's notice can
 * repeat the last message shown.
 */
#include "app/page_run.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "app/data_folder.h"
#include "app/main_dialog_data.h"
#include "app/options_file.h"
#include "app/save_destination.h"
#include "app/settings_file.h"
#include "app/start_up.h"
#include "archive/archive_tree.h"
#include "index/index_updates.h"
#include "index/page_index_store.h"
#include "platform/browser.h"
#include "platform/document.h"
#include "platform/system/documents_folder.h"
#include "platform/user_interface.h"

namespace fs = std::filesystem;

namespace {

// The cases are tried in order: a start-up failure wins; then, with a wanted id, no page matched
// it; otherwise the front page was not among the browser's pages.
std::string NoPageMessage(const std::string& wanted, const StartUpResult& start) {
    if (!start.failure.ok()) return "Found no page to archive: " + ResultCodeText(start.failure);
    if (!wanted.empty()) {
        return "No open page has the target id \"" + wanted + "\" or a URL that contains it.";
    }
    return "The page in front is not among the browser's pages.";
}

// "1 resource could not be stored", "2 resources could not be stored".
std::string NotStoredCount(std::size_t count) {
    // Only a count of exactly 1 is singular, so 0 reads "0 resources could not be stored".
    return std::to_string(count) + (count == 1 ? " resource" : " resources") +
           " could not be stored";
}

// What could not be saved, with the last message the run showed.
DesktopNotice FailedNotice(const std::string& page_title, const std::string& message) {
    // An empty title or message falls back to the generic summary or body, so the notice never
    // shows an empty line.
    return DesktopNotice{
        .summary = page_title.empty() ? std::string("Kestrune could not save the page")
                                      : "Could not save " + page_title,
        .body = message.empty() ? std::string("The page was not saved.") : message,
        .archive_path = {},
        .page_address = {},
    };
}

}  // namespace

std::string UnreachableMessage(const Status& status) {
    return "Could not reach the browser: " + ResultCodeText(status);
}

bool SetUpDataFolder(CommandLine& line, UserInterface& ui) {
    // A relative --folder is made absolute first, because EnterDataFolder changes the current
    // directory and the path would then resolve against the data folder. When absolute() fails,
    // the folder stays as given.
    if (line.folder) {
        std::error_code error;
        const fs::path absolute = fs::absolute(*line.folder, error);
        if (!error) line.folder = absolute.string();
    }
    const Result<std::string> data_folder = EnterDataFolder();
    if (!data_folder.ok()) ui.ShowMessage(data_folder.status().message());
    return data_folder.ok();
}

void IndexSavedPage(const SavedPage& saved, const SaveChoices& choices, const fs::path& data_folder,
                    UserInterface& ui) {
    // An empty archive path means nothing was saved, so there is no index row to add.
    if (saved.archive_path.empty()) return;
    const Status status = AddSavedPage(data_folder / PageIndex::kFileName, saved.archive_path,
                                       saved.page_file, choices.PageName, choices.PageUrl);
    if (!status.ok()) {
        ui.ShowMessage(
            "The page was archived, but it could not be added to the search index "
            "(\"kestrune index --rebuild\" adds it later): " +
            status.message());
    }
}

Result<std::unique_ptr<Browser>> ConnectToBrowser(const CommandLine& line,
                                                  const ProgramServices& services) {
    // Without a connect service the run fails with kGeneralFailure instead of calling an empty
    // std::function.
    if (!services.connect)
        return Status(kGeneralFailure, "this kestrune has no connection to browsers");
    return services.connect(line.devtools_url);
}

SaveServices SaveServicesOf(const ProgramServices& services, const CommandLine& line,
                            UserInterface& ui) {
    std::error_code error;
    // If current_path fails, data_folder is empty and data_folder / kOptionsFile is just
    // "kestrune.conf", which still names the file in the current directory.
    const fs::path data_folder = fs::current_path(error);
    return SaveServices{
        .data_folder = data_folder,
        .ui = ui,
        .downloader = services.downloader,
        .url_parser = services.url_parser,
        .zip_library = services.zip_library,
        .today = services.today,
        .pause = services.pause,
        .time_limit = RunTimeLimit(line.time_limit, data_folder / kOptionsFile),
        .cancelled = services.interrupted,
        .modern_parts = RunModernParts(line.classic, data_folder / kOptionsFile),
        .serial_fetch = services.serial_fetch,
    };
}

std::unique_ptr<Document> OpenPageDocument(Browser& browser, const std::string& target_page,
                                           const std::string& url, UserInterface& ui) {
    Result<std::unique_ptr<Document>> document = browser.OpenDocument(target_page);
    if (!document.ok()) {
        ui.ShowMessage("Could not read the page " + url + ": " + ResultCodeText(document.status()));
        return nullptr;
    }
    return std::move(document).value();
}

std::string NotStoredList(const std::vector<MissingResource>& missing) {
    // For two missing resources: "2 resources could not be stored:" then one indented "URL
    // (reason)" line each.
    std::string text = NotStoredCount(missing.size()) + ":\n";
    for (const MissingResource& resource : missing) {
        text += "  " + resource.url + " (" + resource.reason + ")\n";
    }
    return text;
}

DesktopNotice SavedNotice(const SaveReport& report, const ProgramServices& services) {
    const std::string& page_title = report.page_title;
    const SavedPage& saved = report.saved;
    const fs::path archive(saved.archive_path);
    // An archive at /a/Daily/p.zip gives the body "p.zip in /a/Daily", plus a count line when
    // resources are missing. The viewer is asked for its address only when that service exists.
    return DesktopNotice{
        .summary = "Saved " + (page_title.empty() ? std::string("the page") : page_title),
        .body = archive.filename().string() + " in " + archive.parent_path().string() +
                (saved.missing.empty() ? std::string()
                                       : "\n" + NotStoredCount(saved.missing.size()) + "."),
        .archive_path = saved.archive_path,
        .page_address = services.viewer_address ? services.viewer_address(report.data_folder, saved)
                                                : std::string(),
    };
}

bool Interrupted(const ProgramServices& services) {
    // A null interrupted callback counts as never stopped.
    return services.interrupted && services.interrupted();
}

void NotifyEndOfRun(const CommandLine& line, const ProgramServices& services, int status,
                    const SaveReport& report, const RememberingUserInterface& ui) {
    if (!services.notify || Interrupted(services)) return;
    if (services.in_terminal && !line.notify) return;
    // Standard output is flushed before the notice, so the printed paths are out even while the
    // notice call keeps the run waiting.
    services.out.flush();
    services.notify(status == 0 ? SavedNotice(report, services)
                                : FailedNotice(report.page_title, ui.last_message()));
}

int ArchivePage(Browser& browser, const std::string& wanted, const CommandLine& line,
                const ProgramServices& services, UserInterface& ui, SaveReport& report,
                RunProgress& progress) {
    // Standard output gets nothing unless the save succeeded; it then gets exactly two lines, the
    // archive path and then the page file.
    if (SavePageOf(browser, wanted, line, services, ui, report, progress) != 0) return 1;
    const SavedPage& saved = report.saved;
    services.out << saved.archive_path << '\n' << saved.page_file << '\n';
    // Standard output stays the two lines that scripts read; what is missing goes beside it,
    // after them where both reach one terminal.
    if (!saved.missing.empty()) {
        services.out.flush();
        services.err << NotStoredList(saved.missing);
    }
    return 0;
}

int SavePageOf(Browser& browser, const std::string& wanted, const CommandLine& line,
               const ProgramServices& services, UserInterface& ui, SaveReport& report,
               RunProgress& progress) {
    const std::string documents_folder = DocumentsFolder();
    MainDialogMembers members;

    // StartUp fills PageName and PageUrl. The title goes into the report before the target check,
    // so even a failed run's notice can name the page.
    const StartUpResult start = StartUp(&browser, wanted, documents_folder, members);
    report.page_title = members.PageName;
    if (start.target_page.empty()) {
        ui.ShowMessage(NoPageMessage(wanted, start));
        return 1;
    }
    // Several matches only matter when an id was given; the run still archives the last match.
    if (start.matches > 1 && !wanted.empty()) {
        ui.ShowMessage(std::to_string(start.matches) + " open pages match \"" + wanted +
                       "\"; archiving the last of them, " + members.PageUrl);
    }

    // The choices the dialog would open with, and the command line's over them.
    const Result<SaveDestination> destination = ResolveSaveDestination(
        documents_folder, ReadStoredDefaults(),
        DestinationChoices{
            .folder = line.folder, .subfolder = line.subfolder, .period = line.period});
    if (!destination.ok()) {
        ui.ShowMessage(destination.status().message());
        return 1;
    }
    // The resolved destination replaces what StartUp left in Folder, Subfolder and ZipType.
    members.Folder = destination.value().folder;
    members.Subfolder = destination.value().subfolder;
    members.ZipType = destination.value().period;

    progress.Stage(SaveStage::kRead);
    std::unique_ptr<Document> document =
        OpenPageDocument(browser, start.target_page, members.PageUrl, ui);
    if (document == nullptr) return 1;
    SavedPage saved;
    // Messages from the save and from the index step both go through `shown`, so none is printed
    // behind the progress line.
    UserInterface& shown = progress.Around(ui);
    SaveServices save_services = SaveServicesOf(services, line, shown);
    // SaveServicesOf leaves the progress field at its default, so the sink is attached here.
    save_services.progress = progress.sink();
    const SaveOutcome result = SaveToArchive(members, std::move(document), save_services, &saved);
    if (result == SaveOutcome::kSaved) {
        progress.Stage(SaveStage::kIndex);
        IndexSavedPage(saved, members, save_services.data_folder, shown);
    }
    // The progress line goes before what follows on standard error.
    progress.Finish();
    // The report is filled only after a successful save, so on failure report.saved stays empty,
    // which SaveReport reads as not saved.
    if (result != SaveOutcome::kSaved) return 1;
    report.saved = saved;
    report.data_folder = save_services.data_folder;
    return 0;
}

int ArchivePageOf(Browser& browser, const std::string& wanted, const CommandLine& line,
                  const ProgramServices& services) {
    SaveReport report;
    RunProgress progress(line, services);
    const int status = ArchivePage(browser, wanted, line, services, services.ui, report, progress);
    // Finish runs again after ArchivePage; the timings were already reported by SavePageOf's own
    // Finish and are not printed twice.
    progress.Finish();
    return status;
}

int RunPageSave(const CommandLine& line, const ProgramServices& services, PageRunBody body) {
    // The wrapper remembers the last message shown, which FailedNotice uses as the body of a
    // failed run's notice.
    RememberingUserInterface ui(services.ui);
    SaveReport report;
    RunProgress progress(line, services);
    const int status = body(line, services, ui, report, progress);
    // The progress line is cleared before the notice is sent.
    progress.Finish();
    NotifyEndOfRun(line, services, status, report, ui);
    return status;
}
