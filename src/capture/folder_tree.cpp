#include "capture/folder_tree.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

int RemoveFolderTree(const std::string& folder, bool keep_folder) {
    // An empty path would name the current directory's contents: never a resource folder.
    if (folder.empty()) return 0;

    bool failed = false;
    std::error_code error;
    // Only a real folder is entered; a link to one, or a file, holds nothing to enumerate here.
    if (fs::is_directory(fs::symlink_status(folder, error))) {
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            const fs::path& entry = it->path();
            std::error_code entry_error;
            if (fs::is_directory(it->symlink_status(entry_error))) {
                if (entry.filename().string().starts_with('.')) continue;
                if (RemoveFolderTree(entry.string(), false) == 0) failed = true;
            } else {
                // A file that will not go is not a failure of its own: its folder's removal is.
                fs::remove(entry, entry_error);
            }
        }
        // A folder that could not be read to the end cannot be removed either; that is noted
        // below, or, when the folder is kept, here.
        if (error && keep_folder) failed = true;
    }

    if (!keep_folder) {
        std::error_code remove_error;
        // fs::remove would also delete a file of that name; only an empty folder is to go.
        if (!fs::is_directory(fs::symlink_status(folder, remove_error)) ||
            !fs::remove(folder, remove_error)) {
            failed = true;
        }
    }
    return failed ? 0 : 1;
}
