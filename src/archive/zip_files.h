#pragma once

// Packing the work folder into an archive through the ZIP library Dz_Ez32: one complete library
// run per call (start, options, packing, end). Not for reading archives.

#include <string>

#include "base/status.h"

class UserInterface;
class ZipLibraryLoader;

// A result code of the ZIP library with its text.
Status LibraryFailure(int code);

// Results of ZipFiles.
inline constexpr int kZipLibraryNotLoaded = 0;
inline constexpr int kZipPacked = -1;
inline constexpr int kZipFailed = 1;

// Adds every file that `file_spec` (a folder, "/" and a wildcard pattern) matches to the archive
// at `archive_path`. `numeric_option` is the compression level (0 leaves the library's default);
// `progress_switch` asks for progress under the caption "Compress Progress"; `switch12` stores
// names relative to the file specification's folder; `switch4` takes in subfolders; `flag_switch`
// also stores folder entries. The wait cursor shows while the library works. Returns:
//   kZipPacked (-1)          the archive holds everything that was matched;
//   kZipLibraryNotLoaded (0) the library could not be loaded (or lacks one of its five
//                            functions); "Could not load Dz_Ez32 !" has been shown (caption "!!!");
//   kZipFailed (1)           the library ran and failed, and the archive holds what it held
//                            before; `failure`, when given, receives the library's code and text
//                            (with the file it could not read, when it names one).
//                            Nothing has been shown: telling the user is the caller's part.
int ZipFiles(ZipLibraryLoader& loader, UserInterface& ui, const std::string& archive_path,
             const std::string& file_spec, int numeric_option, int progress_switch, int switch12,
             int switch4, int flag_switch, Status* failure = nullptr);
