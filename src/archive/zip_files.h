#pragma once

// Packing the work folder into an archive through the ZIP library Dz_Ez32: one complete library
// run per call (start, options, packing, end). Not for reading archives.

#include <string>

#include "base/status.h"

class UserInterface;
class ZipLibraryLoader;

// A result code of the ZIP library with its text.
Status LibraryFailure(int code);

// What ZipFiles did.
enum class ZipOutcome {
    // The archive holds everything that was matched.
    kPacked,
    // The library could not be loaded (or lacks one of its five functions); "Could not load
    // Dz_Ez32 !" has been shown (caption "!!!").
    kLibraryNotLoaded,
    // The library ran and failed, and the archive holds what it held before. Nothing has been
    // shown: telling the user is the caller's part.
    kFailed,
};

// How ZipFiles packs; each option left at its default is not passed to the library at all.
struct ZipPacking {
    int compression_level = 0;    // 0 leaves the library's default
    bool show_progress = false;   // progress under the caption "Compress Progress"
    bool relative_names = false;  // names relative to the source pattern's folder
    bool subfolders = false;      // takes in subfolders
    bool folder_entries = false;  // also stores folder entries
};

// Adds every file that `source_pattern` (a folder, "/" and a wildcard pattern) matches to the
// archive at `archive_path`, packed as `packing` says. The wait cursor shows while the library
// works. On kFailed, `failure`, when given, receives the library's code and text (with the file it
// could not read, when it names one).
ZipOutcome ZipFiles(ZipLibraryLoader& loader, UserInterface& ui, const std::string& archive_path,
                    const std::string& source_pattern, const ZipPacking& packing,
                    Status* failure = nullptr);
