#include "app/save_destination.h"

#include <filesystem>
#include <system_error>

#include "app/main_dialog_data.h"
#include "app/settings_file.h"
#include "archive/archive_tree.h"

namespace fs = std::filesystem;

namespace {

Status Refused(const std::string& message) { return Status(kGeneralFailure, message); }

// ": A, B, C." for the entries of `list`, or "." without any.
std::string ListedAs(const SubfolderListModel& list) {
    std::string text;
    for (const std::string& entry : list.Entries()) text += (text.empty() ? ": " : ", ") + entry;
    return text + ".";
}

// Why archives cannot go into `folder`, for the message that ends with `advice`: it does not
// exist, or the system cannot look it up (a path too long, a loop of links, a folder on the way
// that cannot be searched), which is told, not thrown. Nothing when it is a folder.
std::optional<std::string> FolderProblem(const std::string& folder, const std::string& advice) {
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (fs::is_directory(status)) return std::nullopt;
    if (error && status.type() != fs::file_type::not_found) {
        return "The archive folder " + folder + " cannot be used: " + error.message() + "." +
               advice;
    }
    return "The archive folder " + folder + " does not exist." + advice;
}

}  // namespace

Result<SaveDestination> ResolveSaveDestination(const std::string& documents_folder,
                                               const StoredDefaults& stored,
                                               const DestinationChoices& given) {
    SubfolderListModel list;
    std::string folder;
    std::string wanted;  // the subfolder looked for in the list
    if (!documents_folder.empty()) {
        folder = documents_folder.ends_with('/') ? documents_folder : documents_folder + "/";
        folder += "Daily archive/";
        FillSubfolderList(folder, list);
        // The listed name of the default subfolder "Internet".
        wanted = "INTERNET";
    }
    list.SelectPrefix(wanted);
    if (!stored.subfolder.empty()) {
        wanted = stored.subfolder;
        list.SelectPrefix(wanted);
    }
    // A new folder's list selects anew.
    const auto list_folder = [&](const std::string& chosen) {
        folder = chosen;
        FillSubfolderList(folder, list);
        list.SelectPrefix(wanted);
    };
    if (!stored.folder.empty()) list_folder(stored.folder);

    if (given.folder) {
        if (const std::optional<std::string> problem = FolderProblem(*given.folder, "")) {
            return Refused(*problem);
        }
        list_folder(given.folder->ends_with('/') ? *given.folder : *given.folder + "/");
    }
    if (given.subfolder && !list.SelectName(*given.subfolder)) {
        return Refused("The archive folder " + folder + " has no subfolder " + *given.subfolder +
                       "; its subfolders are" + ListedAs(list));
    }
    SaveDestination destination{
        .folder = folder,
        .subfolder = list.Selected().value_or(""),
        .period = given.period.value_or(ArchivePeriod::kDaily),
    };
    if (folder.empty()) {
        return Refused(
            "There is no archive folder: no documents folder was found. Give one with --folder.");
    }
    if (const std::optional<std::string> problem =
            FolderProblem(folder, " Give another with --folder.")) {
        return Refused(*problem);
    }
    if (destination.subfolder.empty() && list.Count() > 0) {
        return Refused("No subfolder of " + folder +
                       " is chosen. Give one with --subfolder; there are" + ListedAs(list));
    }
    return destination;
}
