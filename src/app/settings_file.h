#pragma once

// The settings file "Kestrune.stg": the user's default archive folder and subfolder, kept between
// runs in the program's data folder, with the main dialog's four option flags. One fixed-layout
// record of 52 + S + F bytes (S and F the byte lengths of the default subfolder and folder):
//
//   offset  0  SaveImages, PagePreview, WaitComplete, UseSaveAsDialog: one byte each, 0 or 1
//   offset  4  26 zero bytes
//   offset 30  "ppprrrsfl_" DefaultSubfolder, a zero byte
//   then       "ppprrrfld_" DefaultFolder, a zero byte; the file ends there.
//
// Settings files already on users' disks hold this record, so its layout, keys and limits stay
// exactly as they are. Not for any other setting.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class MainDialogData;
struct MainDialogMembers;

// The name of the settings file, relative to the data folder (the current directory).
inline constexpr const char* kSettingsFile = "Kestrune.stg";

// The record is built in an area of 360 bytes, so the two defaults together may take 308 bytes.
inline constexpr std::size_t kMaxStoredDefaultsBytes = 308;
// Only this much of a settings file is ever read.
inline constexpr std::size_t kSettingsReadBytes = 460;

// The record for `members`: the option bytes, the keys and the two defaults. Nothing when the
// defaults together are longer than kMaxStoredDefaultsBytes or either holds a zero byte: such a
// record could not be read back as written.
std::optional<std::string> SettingsRecord(const MainDialogMembers& members);

// The defaults a record holds: each is empty when it is absent, its key is wrong, or it has no
// zero byte within the bytes read.
struct StoredDefaults {
    std::string subfolder;
    std::string folder;
    bool operator==(const StoredDefaults&) const = default;
};

// Reads the defaults from the first bytes of a settings file; bytes beyond kSettingsReadBytes are
// ignored, and a file shorter than that reads as if it went on with zero bytes. The subfolder
// follows its key at offset 30. The folder's key is looked for at 41 + the length of the accepted
// subfolder (41 when none was accepted), which is its place in a well-formed record.
StoredDefaults ParseSettingsRecord(std::string_view head);

// Writes the settings record of the dialog's members into `path`, after reading the controls into
// the members. The record holds DefaultFolder and DefaultSubfolder, never the current Folder and
// Subfolder. The file is replaced whole or not at all, so an earlier file survives any failure.
// Returns true when written; false, with the file left as it was, when the record cannot be made
// (see SettingsRecord) or the file cannot be written. Callers may ignore the result: nothing in
// the dialog depends on it.
bool WriteSettingsFile(MainDialogData& dialog, const std::string& path = kSettingsFile);

// Applies the first bytes of a settings file to the dialog: the four options take their start
// values whatever the file holds (SaveImages 1, the others 0); an accepted default subfolder
// becomes Subfolder and is selected in the list; an accepted default folder becomes Folder, and
// the list is refilled from it with Subfolder selected again. DefaultSubfolder and DefaultFolder
// become what ParseSettingsRecord accepted.
void ApplySettingsRecord(std::string_view head, MainDialogData& dialog);

// Reads the settings file at `path` into the dialog (ApplySettingsRecord of its first
// kSettingsReadBytes bytes). Without a file, or when it is not a regular file or cannot be read,
// the dialog stays as it is.
void ReadSettingsFile(MainDialogData& dialog, const std::string& path = kSettingsFile);

// The first kSettingsReadBytes bytes of the settings file at `path`; nothing without a file, or
// when it is not a regular file or cannot be read.
std::optional<std::string> ReadSettingsHead(const std::string& path = kSettingsFile);

// The defaults the settings file at `path` holds (see ParseSettingsRecord); none without a
// readable file.
StoredDefaults ReadStoredDefaults(const std::string& path = kSettingsFile);
