#include "platform/system/documents_folder.h"

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The value of XDG_DOCUMENTS_DIR in a user-dirs.dirs file: a shell assignment of a double-quoted
// path that is absolute or starts with "$HOME/".
std::string ConfiguredDocumentsFolder(const std::string& config_file, const std::string& home) {
    std::ifstream file(config_file);
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
    for (std::string line; std::getline(file, line);) {
        if (!line.starts_with(kKey)) continue;
        std::string_view value = std::string_view(line).substr(kKey.size());
        if (value.size() < 2 || !value.starts_with('"') || !value.ends_with('"')) return {};
        value = value.substr(1, value.size() - 2);
        if (value.starts_with("$HOME")) return home + std::string(value.substr(5));
        if (value.starts_with('/')) return std::string(value);
        return {};
    }
    return {};
}

}  // namespace

std::string DocumentsFolder() {
    const std::string home = Environment("HOME");
    if (home.empty()) return {};
    std::string config = Environment("XDG_CONFIG_HOME");
    if (config.empty() || !config.starts_with('/')) config = home + "/.config";
    std::string documents = ConfiguredDocumentsFolder(config + "/user-dirs.dirs", home);
    // A documents folder set to the home folder itself would put the archive tree in it.
    if (documents.empty() || documents == home || documents == home + "/") {
        documents = home + "/Documents";
    }
    return documents;
}
