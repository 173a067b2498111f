#pragma once

// The dialogs' resource ids beside the object names their layouts give the controls. The command
// map and the member exchange speak of controls by id (1 for Save, 1020 for Daily); the code and
// the tests find the widgets by name. One table per dialog, in template order; labels have no id.
//
// The same id can mean different things in two dialogs: 1011 is the preview option in the main
// dialog and the wait option in the settings dialog, 1012 the other way round. The names go by
// meaning, so pagePreviewCheck is the preview option in both.

#include <optional>
#include <span>
#include <string_view>

struct ControlId {
    int id;
    std::string_view name;
};

inline constexpr ControlId kMainDialogControls[] = {
    {1, "saveButton"},          {1001, "pageNameEdit"},         {1002, "pageUrlEdit"},
    {1004, "newFolderButton"},  {1005, "folderEdit"},           {1007, "subfolderList"},
    {1008, "saveImagesCheck"},  {1011, "pagePreviewCheck"},     {1020, "dailyRadio"},
    {1018, "monthlyRadio"},     {1017, "annualRadio"},          {1019, "permanentRadio"},
    {1022, "otherRadio"},       {1012, "waitCompleteCheck"},    {1024, "cancelButton"},
    {1025, "setDefaultButton"}, {1026, "selectFolderButton"},   {1027, "helpButton"},
    {1028, "settingsButton"},   {1029, "useSaveAsDialogCheck"},
};

inline constexpr ControlId kSettingsDialogControls[] = {
    {1, "okButton"},  // "Accept"
    {2, "cancelButton"},
    {1008, "saveImagesCheck"},
    {1011, "waitCompleteCheck"},
    {1012, "pagePreviewCheck"},
    {1029, "useSaveAsDialogCheck"},
    {1030, "modernPartsCheck"},  // kept in the options file, not the settings file
};

inline constexpr ControlId kNewFolderControls[] = {
    {1001, "subfolderNameEdit"},
    {1, "okButton"},
    {2, "cancelButton"},
};

inline constexpr ControlId kWaitForPageControls[] = {
    {1, "okButton"},  // "Save now"
    {2, "cancelButton"},
    {1001, "pageUrlEdit"},
};

inline constexpr ControlId kAboutDialogControls[] = {
    {1, "okButton"},
};

// The name of control `id` in `table`; empty when the dialog has no such control.
std::string_view ControlName(std::span<const ControlId> table, int id);
// The id of the control called `name` in `table`; nothing when no control of it has that name.
std::optional<int> ControlIdOf(std::span<const ControlId> table, std::string_view name);
