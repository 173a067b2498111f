#pragma once

// The part of the program that needs the desktop's libraries (Qt): the main dialog's run and the
// desktop notices. It is a module of its own, kestrune-desktop.so, loaded by the run that first
// needs it, so that a run without a dialog starts without mapping those libraries.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/main_dialog_data.h"
#include "base/status.h"
#include "platform/desktop_notice.h"

class CancellableProgress;
class SharedLibrary;
class UserInterface;

class DesktopSide {
  public:
    virtual ~DesktopSide() = default;

    enum class Claim {
        kFirst,         // this run shows the display's dialog
        kRaised,        // another run shows it, and brought it to the front
        kNotAnswering,  // another run holds it but does not answer
    };
    struct DialogStart {
        Claim claim = Claim::kFirst;
        std::string lock_file;  // the held lock, for kNotAnswering
    };
    // Makes the application of a run with the main dialog and claims the display's one dialog.
    virtual DialogStart StartDialogRun() = 0;
    // Of a run with the main dialog once it is started: its user interface and save progress
    // window, and whether that window's Cancel was pressed.
    virtual UserInterface& ui() = 0;
    virtual CancellableProgress& progress_window() = 0;
    virtual bool CancelRequested() = 0;
    // Runs the main dialog; once it has gone, a later start gets a dialog of its own.
    virtual bool RunMainDialog(const MainDialogMembers& start, const std::string& documents_folder,
                               const SaveCommand& save) = 0;
    // Closes every open dialog as its Cancel would, now and any that a closing one leads to.
    // Called from any thread.
    virtual void CancelDialogs() = 0;
    // Shows `notice` on the desktop; its "Open Page" action calls `open_page`.
    virtual void ShowNotice(const DesktopNotice& notice,
                            const std::function<void(const std::string&)>& open_page,
                            const std::function<bool()>& cancelled) = 0;
};

// The module's entry, by this name: the desktop side of a program started with `argc` and `argv`,
// which outlive it.
using MakeDesktopSideFunction = DesktopSide* (*)(int* argc, char** argv);
inline constexpr const char* kMakeDesktopSide = "kestrune_make_desktop_side";

// The module, found through the program's run path (the build's library folder, else
// $ORIGIN/../lib/kestrune), loaded when first asked for. It stays mapped until the program ends:
// Qt's threads and exit handlers outlive the side made from it.
class DesktopModule {
  public:
    explicit DesktopModule(std::string file_name = "kestrune-desktop.so");
    ~DesktopModule();
    DesktopModule(const DesktopModule&) = delete;
    DesktopModule& operator=(const DesktopModule&) = delete;

    // The desktop side, made on the first call; a module that cannot be loaded says why.
    Result<DesktopSide*> Side(int* argc, char** argv);

  private:
    std::string file_name_;
    std::unique_ptr<SharedLibrary> library_;
    std::unique_ptr<DesktopSide> side_;
};
