#include "app/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "app/main_dialog_data.h"
#include "archive/archive_tree.h"
#include "base/file_io.h"

namespace {

constexpr std::string_view kSubfolderKey = "ppprrrsfl_";
constexpr std::string_view kFolderKey = "ppprrrfld_";
constexpr std::size_t kSubfolderKeyOffset = 30;

// The zero-terminated string at `offset` of `area`; nothing when no zero byte ends it within the
// area. A string cut off there is not what was written, so it is not used.
std::optional<std::string_view> TerminatedString(std::string_view area, std::size_t offset) {
    if (offset >= area.size()) return std::string_view();
    const std::size_t end = area.find('\0', offset);
    if (end == std::string_view::npos) return std::nullopt;
    return area.substr(offset, end - offset);
}

// The value after `key` in `stored`, or empty when `stored` does not begin with the key.
std::string KeyedValue(std::optional<std::string_view> stored, std::string_view key) {
    if (!stored || !stored->starts_with(key)) return std::string();
    return std::string(stored->substr(key.size()));
}

}  // namespace

std::optional<std::string> SettingsRecord(const MainDialogMembers& members) {
    const std::string& subfolder = members.DefaultSubfolder;
    const std::string& folder = members.DefaultFolder;
    if (subfolder.size() + folder.size() > kMaxStoredDefaultsBytes) return std::nullopt;
    if (subfolder.find('\0') != std::string::npos || folder.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::string record(kSubfolderKeyOffset, '\0');
    record[0] = members.SaveImages ? 1 : 0;
    record[1] = members.PagePreview ? 1 : 0;
    record[2] = members.WaitComplete ? 1 : 0;
    record[3] = members.UseSaveAsDialog ? 1 : 0;
    record.append(kSubfolderKey).append(subfolder).push_back('\0');
    record.append(kFolderKey).append(folder).push_back('\0');
    return record;
}

StoredDefaults ParseSettingsRecord(std::string_view head) {
    // As read into a zeroed area: a short file goes on with zero bytes, a long one is cut.
    std::array<char, kSettingsReadBytes> bytes{};
    const std::size_t length = std::min(head.size(), bytes.size());
    std::copy_n(head.begin(), length, bytes.begin());
    const std::string_view area(bytes.data(), bytes.size());

    StoredDefaults defaults;
    defaults.subfolder = KeyedValue(TerminatedString(area, kSubfolderKeyOffset), kSubfolderKey);
    const std::size_t folder_key_offset =
        kSubfolderKeyOffset + kSubfolderKey.size() + defaults.subfolder.size() + 1;
    defaults.folder = KeyedValue(TerminatedString(area, folder_key_offset), kFolderKey);
    return defaults;
}

bool WriteSettingsFile(MainDialogData& dialog, const std::string& path) {
    // The record holds what the controls show.
    dialog.UpdateMembers();
    const std::optional<std::string> record = SettingsRecord(dialog.Members());
    if (!record) return false;

    // Written beside the file and renamed over it, so that a full disk or a crash midway never
    // leaves a cut record or no file at all.
    return WriteFileAtomically(path, *record, 0600, /*sync=*/true);
}

void ApplySettingsRecord(std::string_view head, MainDialogData& dialog) {
    MainDialogMembers& members = dialog.Members();
    // A run always starts with these options, whatever an earlier run stored.
    members.SaveImages = true;
    members.PagePreview = false;
    members.WaitComplete = false;
    members.UseSaveAsDialog = false;
    dialog.UpdateControls();

    const StoredDefaults stored = ParseSettingsRecord(head);
    members.DefaultSubfolder = stored.subfolder;
    if (!stored.subfolder.empty()) {
        members.Subfolder = stored.subfolder;
        dialog.UpdateControls();
    }
    members.DefaultFolder = stored.folder;
    if (!stored.folder.empty()) {
        members.Folder = stored.folder;
        FillSubfolderList(members.Folder, dialog.SubfolderList());
        dialog.UpdateControls();
    }
}

std::optional<std::string> ReadSettingsHead(const std::string& path) {
    // Not blocking: a pipe or device put in the file's place must not hang the start.
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid()) return std::nullopt;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;

    std::array<char, kSettingsReadBytes> head{};
    std::size_t length = 0;
    while (length < head.size()) {
        const ssize_t got = ::read(file.get(), head.data() + length, head.size() - length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        length += static_cast<std::size_t>(got);
    }
    return std::string(head.data(), length);
}

void ReadSettingsFile(MainDialogData& dialog, const std::string& path) {
    if (const std::optional<std::string> head = ReadSettingsHead(path)) {
        ApplySettingsRecord(*head, dialog);
    }
}

StoredDefaults ReadStoredDefaults(const std::string& path) {
    const std::optional<std::string> head = ReadSettingsHead(path);
    return head ? ParseSettingsRecord(*head) : StoredDefaults{};
}
