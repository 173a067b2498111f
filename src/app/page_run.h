#pragma once

// What the commands that archive a page share: the data folder set up, the browser reached, the
// save's services, its progress on standard error, the save itself with its search-index row,
// and the desktop notice at the end.

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/program.h"
#include "app/remembering_user_interface.h"
#include "app/save_reporting.h"
#include "archive/save_command.h"
#include "base/status.h"
#include "platform/desktop_notice.h"
#include "platform/save_progress.h"

class Browser;
class Document;
class UserInterface;

// "Could not reach the browser: ..." for the browser adapter's failure.
std::string UnreachableMessage(const Status& status);

// Makes the data folder the current directory, after taking a relative --folder from the
// directory the program was started in. False, after telling the user why, when the data folder
// is unusable.
bool SetUpDataFolder(CommandLine& line, UserInterface& ui);

// Adds the page just saved to the search index, as the save's last step. The archive is the
// truth: an index that cannot be written is reported, and the save stands.
void IndexSavedPage(const SavedPage& saved, const SaveChoices& choices,
                    const std::filesystem::path& data_folder, UserInterface& ui);

// The user's browser at the command line's DevTools address.
Result<std::unique_ptr<Browser>> ConnectToBrowser(const CommandLine& line,
                                                  const ProgramServices& services);

// The save services of a run, telling the user through `ui`, with the time limit of its command
// line, else the one kept in the options file, and modern page parts stored unless --classic or
// the options file say otherwise; the data folder is the current directory by then (see
// SetUpDataFolder).
SaveServices SaveServicesOf(const ProgramServices& services, const CommandLine& line,
                            UserInterface& ui);

// The document of the page `target_page` (whose URL is `url`), or nothing after telling the user
// why it could not be had.
std::unique_ptr<Document> OpenPageDocument(Browser& browser, const std::string& target_page,
                                           const std::string& url, UserInterface& ui);

// True once the run is being stopped (see ProgramServices::interrupted).
bool Interrupted(const ProgramServices& services);

// What a --batch or --open run shows of its save on standard error: the progress line when that
// is a terminal, the stages' times with --timings.
class RunProgress {
  public:
    RunProgress(const CommandLine& line, const ProgramServices& services) : err_(services.err) {
        if (line.timings) timings_.emplace();
        if (services.err_is_terminal) progress_line_.emplace(services.err);
        tee_.emplace(std::vector<SaveProgress*>{timings_ ? &*timings_ : nullptr,
                                                progress_line_ ? &*progress_line_ : nullptr});
    }

    // Where the save tells its progress; null when nothing is shown.
    SaveProgress* sink() { return tee_->empty() ? nullptr : &*tee_; }
    // What the save shows through `ui`, printed on a line of its own, not behind the progress
    // line.
    UserInterface& Around(UserInterface& ui) {
        if (!progress_line_) return ui;
        line_ui_.emplace(ui, *progress_line_);
        return *line_ui_;
    }
    void Stage(SaveStage stage) {
        if (SaveProgress* progress = sink()) progress->Stage(stage);
    }
    // The save is over: the progress line goes and the times are printed, once.
    void Finish() {
        if (progress_line_) progress_line_->Finish();
        if (timings_ && !timings_->Begun().empty() && !reported_) {
            timings_->Finish();
            err_ << timings_->Report() << std::flush;
            reported_ = true;
        }
    }

  private:
    std::ostream& err_;
    std::optional<SaveTimings> timings_;
    std::optional<TerminalProgressLine> progress_line_;
    std::optional<SaveProgressTee> tee_;
    std::optional<ProgressLineUserInterface> line_ui_;
    bool reported_ = false;
};

// What a run that archives a page came to, for its desktop notice.
struct SaveReport {
    std::string page_title;             // empty until the page is known
    SavedPage saved;                    // where the page went; empty when it was not saved
    std::filesystem::path data_folder;  // the save's, where a running archive viewer is found
};

// What a saved page lacks, for standard error: a line with the count, then each resource's URL
// and why, one a line.
std::string NotStoredList(const std::vector<MissingResource>& missing);

// "Saved <title>", naming the archive and its folder; the notice offers to show the archive, or
// the page in the archive viewer when one runs. Asked only for a notice that is shown: finding
// the viewer takes a request to it.
DesktopNotice SavedNotice(const SaveReport& report, const ProgramServices& services);

// The notice at the end of a --batch or --open run: outside a terminal or when asked, never for a
// run the user stopped. What the run printed is out before the notice can keep it waiting.
void NotifyEndOfRun(const CommandLine& line, const ProgramServices& services, int status,
                    const SaveReport& report, const RememberingUserInterface& ui);

// ArchivePageOf, telling the user through `ui`; `report` says which page it was and where it went.
int ArchivePage(Browser& browser, const std::string& wanted, const CommandLine& line,
                const ProgramServices& services, UserInterface& ui, SaveReport& report,
                RunProgress& progress);

// ArchivePage without printing where the page went: `report` says it.
int SavePageOf(Browser& browser, const std::string& wanted, const CommandLine& line,
               const ProgramServices& services, UserInterface& ui, SaveReport& report,
               RunProgress& progress);

// What a --batch or --open run does to archive its page, telling the user through `ui`, its
// progress through `progress`, and what became of the page in `report`.
using PageRunBody = int (*)(CommandLine line, const ProgramServices& services, UserInterface& ui,
                            SaveReport& report, RunProgress& progress);

// Runs `body` as --batch and --open do: the progress line goes once it returns, and the notice
// at the end tells what became of the page, with the last message shown when it failed.
int RunPageSave(const CommandLine& line, const ProgramServices& services, PageRunBody body);
