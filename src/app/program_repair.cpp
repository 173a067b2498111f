#include <filesystem>
#include <ostream>
#include <system_error>

#include "app/commands.h"
#include "app/program.h"
#include "archive/folder_repair.h"

namespace fs = std::filesystem;

// Checks and repairs the archive folder the command line names (taken from the directory the
// program was started in when relative), and prints what was found.
int RunRepair(const CommandLine& line, const ProgramServices& services) {
    std::error_code error;
    fs::path folder = fs::absolute(line.repair_folder, error);
    if (error) folder = line.repair_folder;
    const FolderRepair repair = RepairArchiveFolder(services.zip_library, folder);
    for (const std::string& report_line : repair.report) services.out << report_line << '\n';
    return repair.unsound == 0 ? 0 : 1;
}
