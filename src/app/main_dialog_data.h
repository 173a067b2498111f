#pragma once

// The main dialog's data without its window: the record of the user's choices, the subfolder list
// with its selection, and the exchange between the two. The dialog shows and edits them; batch
// runs fill them from the settings file and the command line; the settings file reads and writes
// them through MainDialogData whichever of the two holds them.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/save_command.h"
#include "platform/list_box.h"

// The Save command as the main dialog runs it: non-zero when the page was archived and the dialog
// is to close.
using SaveCommand = std::function<int(const SaveChoices&)>;

// The main dialog's members. Those the Save command reads are SaveChoices; the defaults are the
// dialog's own, kept by the settings file. A value-initialised record holds what the dialog opens
// with before start-up and the settings file have spoken: empty strings, Daily, SaveImages 1 and
// the other options 0.
struct MainDialogMembers : SaveChoices {
    // The checked period radio button, in the order Daily, Monthly, Annual, Permanent, Other; -1
    // when none is. Only shows the period: the Save command reads ZipType.
    int ZipTypeButton = 0;
    std::string DefaultSubfolder;  // a copy of Subfolder made by the Default command, or empty
    std::string DefaultFolder;     // a copy of Folder made by the Default command, or empty
};

// The main dialog as the settings file and start-up meet it: its members, its subfolder list,
// and the exchange between members and controls.
class MainDialogData {
  public:
    virtual ~MainDialogData() = default;

    virtual MainDialogMembers& Members() = 0;
    virtual ListBox& SubfolderList() = 0;
    // Members to controls. For the subfolder list: selects the first entry, in list order, that
    // begins with Subfolder without regard to case; when none does, the selection stays as it is.
    virtual void UpdateControls() = 0;
    // Controls to members. Subfolder becomes the selected entry, or empty when none is selected.
    virtual void UpdateMembers() = 0;
};

// A subfolder list without a window: sorted entries and at most one selected.
class SubfolderListModel final : public ListBox {
  public:
    int Count() const override { return static_cast<int>(entries_.size()); }
    void DeleteAt(int index) override;
    void Add(const std::string& text) override;

    // Selects the first entry that begins with `prefix`, compared without regard to case; false,
    // and the selection unchanged, when no entry does. An empty prefix selects the first entry.
    bool SelectPrefix(const std::string& prefix);
    // Selects the entry equal to `name` without regard to case; false, and the selection
    // unchanged, when there is none.
    bool SelectName(const std::string& name);
    // The selected entry, if any.
    std::optional<std::string> Selected() const;
    const std::vector<std::string>& Entries() const { return entries_; }

  private:
    std::vector<std::string> entries_;
    int selected_ = -1;  // -1: nothing selected
};

// The main dialog's data for a run without a window.
class HeadlessMainDialog final : public MainDialogData {
  public:
    MainDialogMembers& Members() override { return members_; }
    ListBox& SubfolderList() override { return list_; }
    void UpdateControls() override;
    void UpdateMembers() override;

    const SubfolderListModel& List() const { return list_; }
    SubfolderListModel& List() { return list_; }

  private:
    MainDialogMembers members_;
    SubfolderListModel list_;
};

// The values the main dialog sets as it opens, before it reads the settings file: no defaults;
// with a documents folder, Folder its "Daily archive" folder (ending in "/"), the list filled from
// it and INTERNET selected; Daily (ZipType and ZipTypeButton), WaitComplete 0 and SaveImages 1;
// then the members are written to the controls. Without a documents folder (empty
// `documents_folder`), Folder and the list stay as they are.
void SetStartValues(MainDialogData& dialog, const std::string& documents_folder);
