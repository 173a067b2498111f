// --batch: archives the page in front of the user's browser, or the one --target names, with the
// stored choices and the command line's over them, and prints where it went.

#include <memory>
#include <utility>

#include "app/commands.h"
#include "app/page_run.h"
#include "platform/browser.h"
#include "platform/user_interface.h"

namespace {

int Batch(CommandLine line, const ProgramServices& services, UserInterface& ui, SaveReport& report,
          RunProgress& progress) {
    if (!SetUpDataFolder(line, ui)) return 1;
    progress.Stage(SaveStage::kConnect);
    Result<std::unique_ptr<Browser>> connected = ConnectToBrowser(line, services);
    if (!connected.ok()) {
        ui.ShowMessage(UnreachableMessage(connected.status()));
        return 1;
    }
    const std::unique_ptr<Browser> browser = std::move(connected).value();
    return ArchivePage(*browser, line.target, line, services, ui, report, progress);
}

}  // namespace

int RunBatch(const CommandLine& line, const ProgramServices& services) {
    return RunPageSave(line, services, Batch);
}
