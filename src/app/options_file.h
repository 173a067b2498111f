#pragma once

// The options file "kestrune.conf": what the user chose in the main dialog's context menu, kept
// between runs in the program's data folder, one "name=value" line each. The settings file keeps
// its fixed record unchanged; every other kept option lives here.
//
//   time-limit=SECONDS   how long a save may spend storing a page's resources
//   modern-parts=yes|no  whether a save stores the parts of modern pages (no: the classic page)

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

// Whether the options file's text keeps modern page parts on: the value of its last
// "modern-parts=" line, "yes" or "no"; nothing for any other value or without such a line.
// Blanks and a carriage return around the value are allowed.
std::optional<bool> ParseKeptModernParts(std::string_view text);

// Whether saves store the parts of modern pages, as kept in the options file at `path`; true (on)
// when the file is missing or unreadable or holds no good value.
bool ReadKeptModernParts(const std::filesystem::path& path = kOptionsFile);

// Keeps `modern_parts` in the options file at `path` as "modern-parts=yes" or "=no", with the
// file's other lines as they were. The file is replaced whole or not at all. False, with errno
// set, when the file cannot be written.
bool WriteKeptModernParts(bool modern_parts, const std::filesystem::path& path = kOptionsFile);

// Whether a run's saves store the parts of modern pages: never with --classic (`classic`), else
// as kept at `path`.
bool RunModernParts(bool classic, const std::filesystem::path& path = kOptionsFile);
