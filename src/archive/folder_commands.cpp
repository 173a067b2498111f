#include "archive/folder_commands.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "archive/archive_tree.h"
#include "base/text.h"
#include "base/unicode.h"

namespace fs = std::filesystem;

Result<std::string> CreateSubfolder(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return Status(EINVAL, "There is no archive folder to make the subfolder " + name +
                                  " in. Choose one with Select folder first.");
    }
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        return Status(EINVAL, "\"" + name +
                                  "\" cannot be the name of a subfolder: it may not be empty, "
                                  "\".\" or \"..\", or hold \"/\".");
    }
    // The list does not tell case, so a subfolder that differs only in case is the same one:
    // "papers" beside "Papers" would be a second folder listed under the same name.
    const fs::path path = ResolveSubfolder(folder, name);
    std::error_code error;
    fs::create_directory(path, error);
    std::error_code type_error;
    if (!fs::is_directory(path, type_error)) {
        const std::error_code reason = error ? error : std::make_error_code(std::errc::file_exists);
        return Status(reason.value(),
                      "Could not make the subfolder " + path.string() + ": " + reason.message());
    }
    return UpperCase(name);
}

std::string ArchiveFolderFromChosen(const std::string& chosen) {
    if (chosen.empty()) return std::string();
    std::error_code error;
    std::string folder(Trim(chosen));
    // A name may really begin or end with a space; the folder picked is the one to keep.
    if (folder.empty() ||
        (folder != chosen && fs::is_directory(chosen, error) && !fs::is_directory(folder, error))) {
        folder = chosen;
    }
    if (!folder.ends_with('/')) folder += '/';
    return folder;
}
