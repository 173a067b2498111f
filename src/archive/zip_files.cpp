/*
 * Packs files into a ZIP archive through the Dz_Ez32 library and turns its result codes into
 * Status values. ZipFiles loads the library and opens one run handle. It passes the options
 * through SetOptions in a fixed order, packs with DzipEasy, and ends the handle whenever one was
 * started. The failed file's name is read from the handle before DzipEnd, and LibraryFailure takes
 * its texts from the library's error table.
 */
#include "archive/zip_files.h"

#include <string_view>

#include "base/status.h"
#include "base/text.h"
#include "dz_ez32/dz_ez32.h"
#include "platform/user_interface.h"
#include "platform/zip_library.h"

namespace {

// The source pattern as the library takes it: trimmed, with a double quote at each end.
std::string QuoteSourcePattern(std::string_view source) {
    source = Trim(Trim(source), " ");
    std::string quoted(source);
    // Quotes are added only where missing, so an already quoted pattern is not doubled; an empty
    // pattern gets one quote here and, being one character long, a second below, giving "".
    if (quoted.empty() || quoted.front() != '"') quoted.insert(quoted.begin(), '"');
    if (quoted.size() == 1 || quoted.back() != '"') quoted.push_back('"');
    return quoted;
}

// The option calls of one run, in their fixed order; a refused option ends them. Returns 0 or
// the code that explains the refusal.
int SetOptions(ZipLibrary& library, int handle, const std::string& archive_path,
               const std::string& source_pattern, const ZipPacking& packing) {
    // The flags are summed and sent in one DZ_OPTION_FLAGS call at the end, so folder entries and
    // progress both hold: their sum is set at once.
    int flag_sum = 0;
    if (library.SetZipValue(handle, DZ_OPTION_ACTION, DZ_ACTION_ADD) == -1) return DZ_E_OPTION;
    const std::string archive(Trim(archive_path, " "));
    if (library.SetZipString(handle, DZ_OPTION_ARCHIVE, archive) == -1) return DZ_E_OPTION;
    if (packing.subfolders && library.SetZipValue(handle, DZ_OPTION_RECURSE, 1) == -1) {
        return DZ_E_OPTION;
    }
    if (packing.folder_entries) flag_sum += DZ_FLAG_FOLDER_ENTRIES;
    if (library.SetZipString(handle, DZ_OPTION_SOURCE_PATTERN,
                             QuoteSourcePattern(source_pattern)) == -1) {
        return DZ_E_OPTION;
    }
    // Level 0 means the library's default, so no call is made for it.
    if (packing.compression_level != 0 &&
        library.SetZipValue(handle, DZ_OPTION_LEVEL, packing.compression_level) == -1) {
        return DZ_E_OPTION;
    }
    if (packing.relative_names && library.SetZipValue(handle, DZ_OPTION_RELATIVE_NAMES, 1) == -1) {
        return DZ_E_OPTION;
    }
    if (packing.show_progress) {
        if (library.SetZipString(handle, DZ_OPTION_PROGRESS_CAPTION, "Compress Progress") == -1) {
            return DZ_E_OPTION;
        }
        flag_sum += DZ_FLAG_PROGRESS;
    }
    // With no flag chosen, nothing is sent, keeping the library's own flags.
    if (flag_sum > 0 && library.SetZipValue(handle, DZ_OPTION_FLAGS, flag_sum) == -1) {
        return DZ_E_OPTION;
    }
    return DZ_OK;
}

}  // namespace

Status LibraryFailure(int code) {
    switch (code) {
#define DZ_ERROR_STATUS_CASE(name, value, text) \
    case value:                                 \
        return Status(value, text);
        // The error table expands into one case per library code, each returning that code with
        // its text.
        DZ_ERROR_TABLE(DZ_ERROR_STATUS_CASE)
#undef DZ_ERROR_STATUS_CASE
        default:
            return Status(code, "The ZIP library reported an unknown error.");
    }
}

ZipOutcome ZipFiles(ZipLibraryLoader& loader, UserInterface& ui, const std::string& archive_path,
                    const std::string& source_pattern, const ZipPacking& packing, Status* failure) {
    const std::unique_ptr<ZipLibrary> library = loader.Load();
    if (!library) {
        ui.ShowAlert("Could not load Dz_Ez32 !");
        return ZipOutcome::kLibraryNotLoaded;
    }
    const ScopedWaitCursor wait(ui);
    const int handle = library->DzipStart();
    // Starts as the too-many code so that a DzipStart that gives no handle (-1) is reported with
    // it, without any option call.
    int result = DZ_E_TOO_MANY;
    std::string failed_file;
    if (handle != -1) {
        result = SetOptions(*library, handle, archive_path, source_pattern, packing);
        if (result == DZ_OK) result = library->DzipEasy(handle);
        // Only read and name failures carry a file name, and it is asked while the handle is still
        // open.
        if (result == DZ_E_READ || result == DZ_E_NAME) failed_file = library->FailedFile(handle);
        // Reached also after a refused option, so every started run is ended.
        library->DzipEnd(handle);
    }
    if (result == DZ_OK) return ZipOutcome::kPacked;
    if (failure != nullptr) {
        *failure = LibraryFailure(result);
        // Which file it was tells the user what to mend.
        if (!failed_file.empty()) {
            *failure = Status(result, failure->message() + " (" + failed_file + ")");
        }
    }
    return ZipOutcome::kFailed;
}
