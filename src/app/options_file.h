#pragma once

// The options file "kestrune.conf": what the user chose in the main dialog's context menu, kept
// between runs in the program's data folder, one "name=value" line each. The settings file keeps
// its fixed record unchanged; every other kept option lives here.
//
//   time-limit=SECONDS   how long a save may spend storing a page's resources

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

// The name of the options file, relative to the data folder (the current directory).
inline constexpr const char* kOptionsFile = "kestrune.conf";

// The time limit the options file's text holds: the value of its last "time-limit=" line, when
// that is a whole number of seconds from 1 to kMostSaveTimeLimit; nothing otherwise. Blanks and a
// carriage return around the value are allowed.
std::optional<std::chrono::seconds> ParseKeptTimeLimit(std::string_view text);

// The time limit kept in the options file at `path`; kDefaultSaveTimeLimit when the file is
// missing or unreadable or holds no good value.
std::chrono::seconds ReadKeptTimeLimit(const std::filesystem::path& path = kOptionsFile);

// Keeps `limit` in the options file at `path`, with the file's other lines as they were. The
// file is replaced whole or not at all, so an earlier file survives any failure. False, with
// errno set, when `limit` is out of range (EINVAL) or the file cannot be written.
bool WriteKeptTimeLimit(std::chrono::seconds limit,
                        const std::filesystem::path& path = kOptionsFile);

// The time limit of a run: `given` on its command line wins; else the kept one at `path`; else
// kDefaultSaveTimeLimit.
std::chrono::seconds RunTimeLimit(const std::optional<std::chrono::seconds>& given,
                                  const std::filesystem::path& path = kOptionsFile);
