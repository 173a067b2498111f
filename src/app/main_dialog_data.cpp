/*
 * Keeps the subfolder list sorted, with its selection index in step across inserts and deletes,
 * and matches names case-insensitively through UpperCase. It also fills the main dialog's start
 * values. The headless dialog moves the subfolder between members and list: UpdateControls selects
 * by prefix, and UpdateMembers reads the selection back, or an empty string when none is selected.
 */
#include "app/main_dialog_data.h"

#include <algorithm>

#include "archive/archive_tree.h"
#include "base/unicode.h"
#include "links/file_naming.h"

void SubfolderListModel::DeleteAt(int index) {
    if (index < 0 || index >= Count()) return;
    entries_.erase(entries_.begin() + index);
    // Deleting the selected entry clears the selection; deleting one before it shifts the index
    // down, e.g. selected 3 with index 1 deleted becomes 2.
    if (index == selected_) {
        selected_ = -1;
    } else if (index < selected_) {
        --selected_;
    }
}

void SubfolderListModel::Add(const std::string& text) {
    // upper_bound puts a duplicate after its equals and keeps the list sorted; a selection at or
    // after the insert point moves up by one.
    const auto at = std::upper_bound(entries_.begin(), entries_.end(), text);
    const int index = static_cast<int>(at - entries_.begin());
    entries_.insert(at, text);
    if (selected_ >= index) ++selected_;
}

bool SubfolderListModel::SelectPrefix(const std::string& prefix) {
    const std::string wanted = UpperCase(prefix);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // The first match in list order wins; with no match the earlier selection stays.
        if (UpperCase(entries_[i]).starts_with(wanted)) {
            selected_ = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

bool SubfolderListModel::SelectName(const std::string& name) {
    const std::string wanted = UpperCase(name);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (UpperCase(entries_[i]) == wanted) {
            selected_ = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

std::optional<std::string> SubfolderListModel::Selected() const {
    if (selected_ < 0) return std::nullopt;
    return entries_[static_cast<std::size_t>(selected_)];
}

void HeadlessMainDialog::UpdateControls() { list_.SelectPrefix(members_.Subfolder); }

void HeadlessMainDialog::UpdateMembers() { members_.Subfolder = list_.Selected().value_or(""); }

void SetStartValues(MainDialogData& dialog, const std::string& documents_folder) {
    MainDialogMembers& members = dialog.Members();
    members.DefaultSubfolder.clear();
    members.DefaultFolder.clear();
    if (!documents_folder.empty()) {
        std::string folder = documents_folder;
        if (!folder.ends_with('/')) folder += '/';
        members.Folder = folder + "Daily archive/";
        FillSubfolderList(members.Folder, dialog.SubfolderList());
        // The listed name of the default subfolder "Internet".
        members.Subfolder = "INTERNET";
    }
    members.ZipTypeButton = 0;
    members.ZipType = ArchivePeriod::kDaily;
    members.WaitComplete = false;
    members.SaveImages = true;
    dialog.UpdateControls();
}
