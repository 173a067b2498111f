#include "archive/archive_entries.h"

#include <errno.h>
#include <fcntl.h>

#include "base/unicode.h"
#include "base/unique_fd.h"
#include "dz_ez32/zip_layout.h"

std::optional<std::unordered_set<std::string>> ReadArchiveEntryNames(const std::string& path) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid()) {
        if (errno == ENOENT) return std::unordered_set<std::string>();
        return std::nullopt;
    }
    // The ZIP library's own reader: a file it could not append to holds no names to mind.
    const std::optional<ArchiveLayout> layout = ReadArchiveLayout(file.get());
    if (!layout) return std::nullopt;
    std::unordered_set<std::string> names;
    for (const std::string& name : layout->names) names.insert(LowerCase(name));
    return names;
}
