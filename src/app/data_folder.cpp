/*
 * Picks the program's data folder from the environment, with the first variable that gives one
 * winning. EnterDataFolder then creates that folder and makes it the process's current directory.
 */
#include "app/data_folder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// An unset variable and an empty one both come back empty, so callers test only for emptiness.
std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

std::string DataFolder() {
    if (const std::string own = Variable("KESTRUNE_HOME"); !own.empty()) {
        std::error_code error;
        const fs::path absolute = fs::absolute(own, error);
        // If the path cannot be made absolute, the variable's text is kept as given.
        return error ? own : absolute.string();
    }
    // An empty or relative XDG_DATA_HOME is not absolute, so the search falls through to HOME.
    if (const std::string data = Variable("XDG_DATA_HOME"); fs::path(data).is_absolute()) {
        return (fs::path(data) / "kestrune").string();
    }
    if (const std::string home = Variable("HOME"); !home.empty()) {
        return (fs::path(home) / ".local/share/kestrune").string();
    }
    return std::string();
}

Result<std::string> EnterDataFolder() {
    const std::string folder = DataFolder();
    if (folder.empty()) {
        return Status(kGeneralFailure,
                      "Found no folder for Kestrune's data: set HOME, XDG_DATA_HOME or "
                      "KESTRUNE_HOME.");
    }
    std::error_code error;
    fs::create_directories(folder, error);
    // The folder is entered only once creating it has succeeded; create_directories reports no
    // error for a folder that already exists.
    if (!error) fs::current_path(folder, error);
    if (error) {
        return Status(kGeneralFailure,
                      "Could not use " + folder + " as Kestrune's data folder: " + error.message());
    }
    return folder;
}
