#pragma once

// Checking and repairing an archive folder on request: every save into it that was interrupted
// (a killed process, a power loss) is rolled back through the ZIP library, and every archive is
// checked for being readable.

#include <filesystem>
#include <string>
#include <vector>

class ZipLibraryLoader;

struct FolderRepair {
    int archives = 0;     // archives checked, those removed by a rollback included
    int rolled_back = 0;  // interrupted saves rolled back
    int unsound = 0;      // archives still unreadable or not rolled back
    // One line for each archive rolled back or found unsound, then a summary line.
    std::vector<std::string> report;
};

// Checks `folder` and its subfolders at any depth (links to folders are not followed): every
// file named *.zip without regard to case, and every archive with a journal of an interrupted
// save beside it. Rolls each interrupted save back, leaving the archive as it was before that
// save (or removing an archive that save was creating). Archives that cannot be read, or whose
// journal cannot be used, are reported and left exactly as they are. A folder that cannot be
// read, or a library that cannot be loaded, counts as unsound.
FolderRepair RepairArchiveFolder(ZipLibraryLoader& loader, const std::filesystem::path& folder);
