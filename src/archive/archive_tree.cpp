#include "archive/archive_tree.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/unicode.h"
#include "links/file_naming.h"
#include "platform/list_box.h"

namespace fs = std::filesystem;

namespace {

// The subfolders of `folder` (links to folders count), in no particular order.
std::vector<std::string> SubfolderNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code type_error;
        if (it->is_directory(type_error)) names.push_back(it->path().filename().string());
    }
    return names;
}

}  // namespace

void CreateDefaultFolders(const std::string& documents_folder) {
    if (documents_folder.empty()) return;
    std::error_code error;
    const fs::path archive = fs::path(documents_folder) / "Daily archive";
    fs::create_directories(archive, error);
    for (const char* subfolder : {"Internet", "Papers", "Development"}) {
        fs::create_directory(archive / subfolder, error);
    }
}

void FillSubfolderList(const std::string& folder, ListBox& list) {
    while (list.Count() > 0) list.DeleteAt(0);
    std::vector<std::string> entries;
    for (const std::string& name : SubfolderNames(folder)) {
        if (name.starts_with('.')) continue;
        std::string upper = UpperCase(name);
        if (upper.ends_with("_INBOX")) continue;
        entries.push_back(std::move(upper));
    }
    std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries) list.Add(entry);
}

std::string ResolveSubfolder(const std::string& folder, const std::string& subfolder) {
    if (subfolder.empty()) return folder;
    const std::string base = folder.empty() || folder.ends_with('/') ? folder : folder + "/";
    // A path the system cannot look up is sought among the folder's names, as a missing one is.
    std::error_code error;
    if (fs::is_directory(base + subfolder, error)) return base + subfolder;
    const std::string wanted = UpperCase(subfolder);
    std::vector<std::string> names = SubfolderNames(folder.empty() ? "." : folder);
    // Several names may differ only in case; the same one is taken every time.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (UpperCase(name) == wanted) return base + name;
    }
    return base + subfolder;
}
