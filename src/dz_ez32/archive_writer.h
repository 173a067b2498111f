#pragma once

// One archive run of the ZIP library, start to end, under the folder's lock: roll back an
// interrupted earlier save, check what is to be added, journal, append in place with minizip,
// complete the end records, sync, and drop the journal. Returns a DzResult code.

#include <string>

#include "dz_ez32/dz_ez32.h"

struct ArchiveRun {
    int action = -1;
    std::string archive;
    std::string source_pattern;
    bool recurse = false;
    bool relative_names = false;
    int level = 6;
    int lock_wait_seconds = 60;
    int flags = 0;
    std::string progress_caption;
    DzProgressCallback progress = nullptr;
    void* progress_context = nullptr;
    int kill_at = 0;          // a DZ_KILL_ step, for crash tests only
    std::string failed_file;  // what the last dzipeasy could not read, for dzipfailedfile
};

// `problem` receives the path (and the system's reason) behind a DZ_E_READ or DZ_E_NAME.
int RunArchive(const ArchiveRun& run, std::string& problem);
