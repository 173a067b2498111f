// Reads arbitrary bytes as a settings file into a dialog opened without a window, and writes and
// reads back a record made from them. Whatever the bytes, reading must not crash or look beyond
// the bytes it read, a default it accepts must stand in the record where its key put it, and
// every record the writer makes must read back as written.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/main_dialog_data.h"
#include "app/settings_file.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const StoredDefaults stored = ParseSettingsRecord(bytes);
    const std::string_view head = bytes.substr(0, kSettingsReadBytes);
    // A value stands after its key and ends with a zero byte, or where a short file ends.
    const auto stands_at = [head](std::size_t offset, const std::string& keyed) {
        if (offset > head.size() || head.substr(offset, keyed.size()) != keyed) return false;
        const std::size_t end = offset + keyed.size();
        return end < kSettingsReadBytes && (end >= head.size() || head[end] == '\0');
    };
    if (!stored.subfolder.empty()) Check(stands_at(30, "ppprrrsfl_" + stored.subfolder));
    if (!stored.folder.empty()) {
        Check(stands_at(41 + stored.subfolder.size(), "ppprrrfld_" + stored.folder));
    }

    HeadlessMainDialog dialog;
    ApplySettingsRecord(bytes, dialog);
    Check(dialog.Members().DefaultSubfolder == stored.subfolder);
    Check(dialog.Members().DefaultFolder == stored.folder);
    Check(dialog.Members().SaveImages && !dialog.Members().PagePreview);

    // The first byte splits the rest into a subfolder and a folder for the writer.
    if (size > 0) {
        const std::string_view rest = bytes.substr(1);
        const std::size_t split = std::min<std::size_t>(data[0], rest.size());
        MainDialogMembers members;
        members.DefaultSubfolder = std::string(rest.substr(0, split));
        members.DefaultFolder = std::string(rest.substr(split));
        const std::optional<std::string> record = SettingsRecord(members);
        const bool representable = members.DefaultSubfolder.size() + members.DefaultFolder.size() <=
                                       kMaxStoredDefaultsBytes &&
                                   rest.find('\0') == std::string_view::npos;
        Check(record.has_value() == representable);
        if (record) {
            Check(record->size() == 52 + rest.size());
            Check(ParseSettingsRecord(*record) ==
                  (StoredDefaults{members.DefaultSubfolder, members.DefaultFolder}));
        }
    }
    return 0;
}
