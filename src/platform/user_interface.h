#pragma once

// What the core shows the user and asks of the user. The real implementation puts up Qt message
// boxes and dialogs; batch runs print, and tests record. The core never shows anything any other
// way.

#include <string>

class Status;

class UserInterface {
  public:
    virtual ~UserInterface() = default;

    // A message box captioned "Morlakin", above all other windows; returns when it is closed.
    virtual void ShowMessage(const std::string& text) = 0;
    // A message box captioned "!!!", above all other windows: the archive pipeline's own file and
    // library errors.
    virtual void ShowAlert(const std::string& text) = 0;
    // ShowMessage with the text for a failed call: its message, or a text made from its code.
    virtual void ReportComError(const Status& status) = 0;
    // Shows the wait-for-page dialog for the page at `url`. Returns 1 when the user chose to save
    // now, -1 when the user cancelled, 0 when the dialog closed itself after about a second.
    virtual int WaitForPage(const std::string& url) = 0;
    // Asks a question with Yes and No buttons in a box captioned `caption`, above all other
    // windows. True for Yes.
    virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
    // Opens the file at `path` with the user's viewer for it, without waiting for the viewer.
    virtual void OpenInViewer(const std::string& path) = 0;
    // The save-file dialog titled "Enter a ZIP file name !", proposing "MyArchive.zip", with
    // "*.ZIP" as its one file type and a question before an existing file is chosen. Returns the
    // chosen path as the dialog gives it, or an empty string when the user cancels.
    virtual std::string AskZipFileName() = 0;
    // Tells the user what the program is waiting for, without waiting for the user: the text
    // stays up until the next call, and an empty text takes it away.
    virtual void ShowNotice(const std::string& text) = 0;
    // Shows or hides the wait cursor. Calls nest: each BeginWait is paired with one EndWait.
    virtual void BeginWait() = 0;
    virtual void EndWait() = 0;
};

// Shows the wait cursor for its lifetime.
class ScopedWaitCursor {
  public:
    explicit ScopedWaitCursor(UserInterface& ui) : ui_(ui) { ui_.BeginWait(); }
    ~ScopedWaitCursor() { ui_.EndWait(); }
    ScopedWaitCursor(const ScopedWaitCursor&) = delete;
    ScopedWaitCursor& operator=(const ScopedWaitCursor&) = delete;

  private:
    UserInterface& ui_;
};
