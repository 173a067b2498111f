// --open URL: archives one page in a browser of the program's own as --batch does.

#include <utility>

#include "app/commands.h"
#include "app/page_run.h"
#include "platform/browser.h"
#include "platform/user_interface.h"

namespace {

int Open(CommandLine line, const ProgramServices& services, UserInterface& ui, SaveReport& report,
         RunProgress& progress) {
    if (!SetUpDataFolder(line, ui)) return 1;
    progress.Stage(SaveStage::kConnect);
    const std::string& url = line.open_urls.front();
    Result<LaunchedPage> launched = services.launch(url);
    if (!launched.ok()) {
        // An interrupted run says so once, as it ends.
        if (Interrupted(services)) return 1;
        ui.ShowMessage("Could not load " + url +
                       " in a browser of kestrune's own: " + ResultCodeText(launched.status()));
        return 1;
    }
    // The browser stops when `page` goes, after the save.
    const LaunchedPage page = std::move(launched).value();
    return ArchivePage(*page.browser, page.target_id, line, services, ui, report, progress);
}

}  // namespace

int RunOpen(const CommandLine& line, const ProgramServices& services) {
    if (line.open_urls.size() != 1 || !line.open_list.empty()) return RunOpenList(line, services);
    if (!services.launch) {
        services.err << "kestrune: --open is not available yet: this kestrune cannot start a "
                        "browser of its own. Use --batch with a Chromium started with "
                        "--remote-debugging-port=9222.\n";
        return 1;
    }
    // The browser of its own has stopped before the notice is shown.
    return RunPageSave(line, services, Open);
}
