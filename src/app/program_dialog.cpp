#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "app/commands.h"
#include "app/main_dialog_data.h"
#include "app/options_file.h"
#include "app/page_run.h"
#include "app/start_up.h"
#include "platform/browser.h"
#include "platform/document.h"
#include "platform/system/documents_folder.h"
#include "platform/user_interface.h"

// The main dialog for the page in front of the user's browser, or the page `line.target` names.
// A browser that cannot be reached, or has no such page, still gets the dialog, with an empty
// title and URL; Save then says why there is nothing to archive. A browser that answers but
// cannot list its pages gets the reason instead of the dialog.
int RunDialog(const CommandLine& given, const ProgramServices& services) {
    if (!services.run_main_dialog) {
        services.err << "kestrune: this kestrune was built without its dialogs. Use --batch to "
                        "archive the page in front (see kestrune --help).\n";
        return 1;
    }
    CommandLine line = given;
    UserInterface& ui = services.ui;
    if (!SetUpDataFolder(line, ui)) return 1;
    const std::string documents_folder = DocumentsFolder();

    MainDialogMembers start;
    std::unique_ptr<Browser> browser;
    std::string unreachable;
    Result<std::unique_ptr<Browser>> connected = ConnectToBrowser(line, services);
    if (connected.ok()) {
        browser = std::move(connected).value();
    } else {
        unreachable = UnreachableMessage(connected.status());
    }
    const StartUpResult start_up = StartUp(browser.get(), line.target, documents_folder, start);
    // A browser that answers but cannot list its pages leaves nothing to choose from.
    if (start_up.pages_unlisted) {
        ui.ShowMessage(
            "The browser at " + line.devtools_url +
            " answered but could not list its pages: " + ResultCodeText(start_up.failure));
        return 1;
    }
    const std::string target_page = start_up.target_page;

    const SaveServices save_services = SaveServicesOf(services, line, ui);
    SaveReport report;
    const SaveCommand save = [&](const SaveChoices& choices) {
        if (browser == nullptr) {
            ui.ShowMessage(unreachable);
            return 0;
        }
        CancellableProgress* window = services.progress_window;
        const ScopedSaveWatch watch(window);
        if (window != nullptr) window->Stage(SaveStage::kRead);
        std::unique_ptr<Document> document;
        if (!target_page.empty()) {
            document = OpenPageDocument(*browser, target_page, choices.PageUrl, ui);
            if (document == nullptr) return 0;
        }
        // Without a page the Save command says that there is no document.
        // The kept time limit is read at each Save, so that one the user has just set in the
        // dialog's menu applies to it.
        SaveServices at_save = save_services;
        at_save.time_limit =
            RunTimeLimit(line.time_limit, save_services.data_folder / kOptionsFile);
        // So is the choice of modern page parts, made in the settings dialog.
        at_save.modern_parts =
            RunModernParts(line.classic, save_services.data_folder / kOptionsFile);
        // The window's Cancel stops the save as an interrupted run does.
        at_save.progress = window;
        at_save.cancelled = [&services, window] {
            return Interrupted(services) || (window != nullptr && window->CancelRequested());
        };
        SavedPage saved;
        const SaveOutcome result = SaveToArchive(choices, std::move(document), at_save, &saved);
        if (result == SaveOutcome::kSaved && !saved.archive_path.empty()) {
            if (window != nullptr) window->Stage(SaveStage::kIndex);
            IndexSavedPage(saved, choices, save_services.data_folder, ui);
            report = SaveReport{.page_title = choices.PageName,
                                .saved = saved,
                                .data_folder = save_services.data_folder};
        }
        return result == SaveOutcome::kSaved ? 1 : 0;
    };
    if (!services.run_main_dialog(start, documents_folder, save)) return 1;
    // The dialog has told of every failure in its own message boxes; once it has gone, a notice
    // says where the page went.
    if (services.notify && !report.saved.archive_path.empty() && !Interrupted(services)) {
        services.notify(SavedNotice(report, services));
    }
    return 0;
}
