#include <filesystem>
#include <memory>
#include <ostream>
#include <system_error>
#include <vector>

#include "app/commands.h"
#include "app/data_folder.h"
#include "app/program.h"
#include "app/settings_file.h"
#include "index/index_updates.h"
#include "index/page_index_store.h"
#include "platform/system/documents_folder.h"

namespace fs = std::filesystem;

namespace {

// The folders a rebuild of the index reads when none is given: the stored default folder and
// the documents folder's "Daily archive". The data folder must be the current directory.
std::vector<fs::path> DefaultIndexFolders() {
    std::vector<fs::path> folders;
    const std::string stored = ReadStoredDefaults().folder;
    if (!stored.empty()) folders.push_back(fs::path(stored).lexically_normal());
    const std::string documents_folder = DocumentsFolder();
    if (!documents_folder.empty()) {
        const fs::path daily = (fs::path(documents_folder) / "Daily archive").lexically_normal();
        if (folders.empty() || folders.front() != daily) folders.push_back(daily);
    }
    return folders;
}

}  // namespace

// Rebuilds the search index from the folders the command line names (taken from the directory
// the program was started in), else from the default ones. Progress goes to standard error, one
// line per archive, and so does each archive passed over; the summary to standard output.
int RunIndexRebuild(const CommandLine& line, const ProgramServices& services) {
    std::vector<fs::path> folders;
    for (const std::string& folder : line.index_folders) {
        std::error_code error;
        const fs::path absolute = fs::absolute(folder, error);
        folders.push_back(error ? fs::path(folder) : absolute);
    }
    const Result<std::string> data_folder = EnterDataFolder();
    if (!data_folder.ok()) {
        services.err << "kestrune: " << data_folder.status().message() << '\n';
        return 1;
    }
    if (folders.empty()) folders = DefaultIndexFolders();
    if (folders.empty()) {
        services.err << "kestrune: there is no archive folder to index: no default folder is "
                        "stored and no documents folder was found. Name the folders to index.\n";
        return 1;
    }
    Result<std::unique_ptr<PageIndexStore>> index =
        PageIndexStore::OpenStore(fs::path(data_folder.value()) / PageIndex::kFileName);
    if (!index.ok()) {
        services.err << "kestrune: " << index.status().message() << '\n';
        return 1;
    }
    for (const fs::path& folder : folders) services.err << "Indexing " << folder.string() << '\n';
    const Result<RebuildReport> rebuilt = RebuildIndex(
        *index.value(), folders,
        [&services](std::size_t done, std::size_t total, const std::string& archive) {
            services.err << '[' << done << '/' << total << "] " << archive << std::endl;
        });
    if (!rebuilt.ok()) {
        services.err << "kestrune: " << rebuilt.status().message() << '\n';
        return 1;
    }
    const RebuildReport& report = rebuilt.value();
    for (const std::string& skipped : report.skipped) services.err << skipped << '\n';
    services.out << "Indexed " << report.pages << " pages from " << report.archives << " archives; "
                 << report.skipped.size() << " passed over; " << report.forgotten
                 << " archives no longer there removed from the index.\n";
    return report.skipped.empty() ? 0 : 1;
}
