#include "dz_ez32/archive_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/file_io.h"
#include "base/file_lock.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "dz_ez32/dz_ez32_testing.h"
#include "dz_ez32/file_list.h"
#include "dz_ez32/journal.h"
#include "dz_ez32/little_endian.h"
#include "dz_ez32/zip_layout.h"

namespace {

// Made by: Unix (3), ZIP 2.0, so that readers take the permissions from the high attribute bits.
constexpr uLong kVersionMadeBy = (3u << 8) | 20u;
constexpr uLong kUtf8NameFlag = 1u << 11;
constexpr uLong kDosFolderAttribute = 0x10;
constexpr std::size_t kCopyBufferSize = 256 * 1024;

// minizip's I/O over a stdio stream that the writer opened and closes itself, so that it can
// flush and sync the archive after minizip is done with it.
voidpf ZCALLBACK OpenStream(voidpf, const void* stream, int) { return const_cast<void*>(stream); }

uLong ZCALLBACK ReadStream(voidpf, voidpf stream, void* buffer, uLong size) {
    return std::fread(buffer, 1, size, static_cast<FILE*>(stream));
}

uLong ZCALLBACK WriteStream(voidpf, voidpf stream, const void* buffer, uLong size) {
    return std::fwrite(buffer, 1, size, static_cast<FILE*>(stream));
}

ZPOS64_T ZCALLBACK TellStream(voidpf, voidpf stream) {
    const off_t at = ::ftello(static_cast<FILE*>(stream));
    return at < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(at);
}

long ZCALLBACK SeekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    const int whence = origin == ZLIB_FILEFUNC_SEEK_CUR   ? SEEK_CUR
                       : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                          : SEEK_SET;
    return ::fseeko(static_cast<FILE*>(stream), static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

int ZCALLBACK CloseStream(voidpf, voidpf stream) {
    return std::fflush(static_cast<FILE*>(stream)) == 0 ? 0 : -1;
}

int ZCALLBACK ErrorStream(voidpf, voidpf stream) { return std::ferror(static_cast<FILE*>(stream)); }

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// Crash tests: the bytes written so far reach the file, then the process dies at once.
void KillHereIfAsked(const ArchiveRun& run, int step, FILE* archive) {
    if (run.kill_at != step) return;
    if (archive != nullptr) std::fflush(archive);
    ::kill(::getpid(), SIGKILL);
    for (;;) ::pause();
}

// Deflating these again costs time and gains nothing.
bool IsAlreadyCompressed(std::string_view name) {
    static constexpr std::array<std::string_view, 10> kExtensions = {
        "jpg", "jpeg", "png", "gif", "webp", "woff", "woff2", "zip", "gz", "mp4"};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos) {
        return false;
    }
    std::string extension(name.substr(dot + 1));
    for (char& c : extension) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    for (std::string_view known : kExtensions) {
        if (extension == known) return true;
    }
    return false;
}

bool IsAscii(std::string_view name) {
    for (char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// The local time as an MS-DOS date and time, kept within what the format can hold (1980 to
// 2107): a zero date makes some readers report header errors.
uLong DosDateTime(std::time_t modified) {
    std::tm local{};
    if (::localtime_r(&modified, &local) == nullptr || local.tm_year < 80) {
        return (1ul << 21) | (1ul << 16);  // 1 January 1980, 00:00
    }
    if (local.tm_year > 207)
        return (127ul << 25) | (12ul << 21) | (31ul << 16) | (23ul << 11) | (59ul << 5) | 29ul;
    return (static_cast<uLong>(local.tm_year - 80) << 25) |
           (static_cast<uLong>(local.tm_mon + 1) << 21) |
           (static_cast<uLong>(local.tm_mday) << 16) | (static_cast<uLong>(local.tm_hour) << 11) |
           (static_cast<uLong>(local.tm_min) << 5) | static_cast<uLong>(local.tm_sec / 2);
}

// The "extended timestamp" extra field: the modification time in UTC, which readers prefer to
// the DOS time that depends on the writer's time zone.
std::string TimestampExtra(std::time_t modified) {
    std::string extra;
    if (modified < 0 || modified > static_cast<std::time_t>(UINT32_MAX)) return extra;
    AppendLe16(extra, 0x5455);
    AppendLe16(extra, 5);
    extra.push_back(1);  // modification time present
    AppendLe32(extra, static_cast<std::uint32_t>(modified));
    return extra;
}

class ProgressReporter {
  public:
    ProgressReporter(const ArchiveRun& run, int total)
        : run_(run),
          total_(total),
          active_((run.flags & DZ_FLAG_PROGRESS) != 0 && run.progress != nullptr) {
        Report();
    }
    void FileDone() {
        ++done_;
        Report();
    }

  private:
    void Report() const {
        if (active_)
            run_.progress(run_.progress_context, run_.progress_caption.c_str(), done_, total_);
    }
    const ArchiveRun& run_;
    const int total_;
    const bool active_;
    int done_ = 0;
};

// Adds one entry, copying through `buffer`; `kill_midway` is the archive stream when a crash test
// wants the process killed halfway through this entry's data.
int WriteEntry(zipFile zip, const SourceEntry& entry, const ArchiveRun& run,
               std::vector<char>& buffer, FILE* kill_midway, std::string& problem) {
    UniqueFd source;
    if (!entry.is_folder) {
        // O_NONBLOCK: a file swapped for a pipe since it was listed must not hang the save.
        source = UniqueFd(::open(entry.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        struct stat info {};
        if (!source.valid() || ::fstat(source.get(), &info) != 0) {
            problem = entry.path.string() + ": " + std::strerror(errno);
            return DZ_E_READ;
        }
        if (!S_ISREG(info.st_mode)) {
            problem = entry.path.string() + ": no longer a regular file";
            return DZ_E_READ;
        }
    }
    zip_fileinfo info{};
    info.dosDate = DosDateTime(entry.modified);
    info.external_fa = entry.is_folder
                           ? ((static_cast<uLong>(S_IFDIR | 0755) << 16) | kDosFolderAttribute)
                           : (static_cast<uLong>(S_IFREG | 0644) << 16);
    const std::string extra = TimestampExtra(entry.modified);
    const bool store = entry.is_folder || run.level == 0 || IsAlreadyCompressed(entry.name);
    // ZIP64 sizes are needed only near 4 GiB; below that minizip's plain headers are smaller.
    const int zip64 = entry.size >= 0xff000000ull ? 1 : 0;
    if (zipOpenNewFileInZip4_64(
            zip, entry.name.c_str(), &info, extra.data(), static_cast<uInt>(extra.size()),
            extra.data(), static_cast<uInt>(extra.size()), nullptr, store ? 0 : Z_DEFLATED,
            store ? 0 : run.level, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
            kVersionMadeBy, IsAscii(entry.name) ? 0 : kUtf8NameFlag, zip64) != ZIP_OK) {
        return DZ_E_WRITE;
    }
    int result = DZ_OK;
    if (!entry.is_folder) {
        std::uint64_t copied = 0;
        for (;;) {
            const ssize_t got = ::read(source.get(), buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                problem = entry.path.string() + ": " + std::strerror(errno);
                result = DZ_E_READ;
                break;
            }
            if (got == 0) break;
            if (zipWriteInFileInZip(zip, buffer.data(), static_cast<unsigned>(got)) != ZIP_OK) {
                result = DZ_E_WRITE;
                break;
            }
            copied += static_cast<std::uint64_t>(got);
            if (kill_midway != nullptr && copied * 2 >= entry.size) {
                KillHereIfAsked(run, DZ_KILL_MIDWAY_ENTRIES, kill_midway);
            }
        }
    }
    if (zipCloseFileInZip(zip) != ZIP_OK && result == DZ_OK) result = DZ_E_WRITE;
    return result;
}

// Writes the new entries where the old central directory began (or into the empty new archive),
// then the new central directory and end records, and syncs the archive. The journal is already
// durable.
int AppendEntries(const ArchiveRun& run, UniqueFd archive_fd, bool existed,
                  const std::vector<SourceEntry>& entries, int file_count, std::string& problem) {
    UniqueFile file(::fdopen(archive_fd.get(), "r+b"));
    if (!file) return DZ_E_WRITE;
    archive_fd.Release();  // the stream owns the descriptor now
    std::setvbuf(file.get(), nullptr, _IOFBF, 1 << 20);

    zlib_filefunc64_def io{OpenStream, ReadStream,  WriteStream, TellStream,
                           SeekStream, CloseStream, ErrorStream, nullptr};
    zipFile zip = zipOpen2_64(file.get(), existed ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE,
                              nullptr, &io);
    if (zip == nullptr) return DZ_E_WRITE;

    int result = DZ_OK;
    ProgressReporter progress(run, file_count);
    int files_written = 0;
    std::vector<char> buffer(kCopyBufferSize);  // one for the run: pages have many small files
    for (const SourceEntry& entry : entries) {
        const bool midway = !entry.is_folder && files_written == file_count / 2;
        result = WriteEntry(zip, entry, run, buffer, midway ? file.get() : nullptr, problem);
        if (result != DZ_OK) break;
        if (!entry.is_folder) {
            ++files_written;
            progress.FileDone();
        }
    }
    // zipClose also frees minizip's state, so it runs on failure too; the journal undoes it.
    if (zipClose(zip, nullptr) != ZIP_OK && result == DZ_OK) result = DZ_E_WRITE;
    if (result != DZ_OK) return result;
    if (std::fflush(file.get()) != 0 || !AddZip64EndRecordsIfNeeded(::fileno(file.get()))) {
        return DZ_E_WRITE;
    }
    KillHereIfAsked(run, DZ_KILL_AFTER_CENTRAL_DIR, file.get());
    if (::fsync(::fileno(file.get())) != 0 || std::fclose(file.release()) != 0) return DZ_E_WRITE;
    KillHereIfAsked(run, DZ_KILL_AFTER_ARCHIVE_SYNC, nullptr);
    return DZ_OK;
}

// Opens an existing archive for reading and writing. A missing file gives an invalid
// descriptor and DZ_OK.
int OpenExistingArchive(const std::filesystem::path& archive, UniqueFd& fd) {
    // O_NONBLOCK: a pipe at the archive path must be refused, not waited on.
    fd = UniqueFd(::open(archive.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        if (errno == ENOENT) return DZ_OK;
        return errno == EISDIR ? DZ_E_NOT_ZIP : DZ_E_FOLDER;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return DZ_E_NOT_ZIP;
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return DZ_E_FOLDER;
    return DZ_OK;
}

std::pair<dev_t, ino_t> FileIdentity(int fd) {
    struct stat info {};
    ::fstat(fd, &info);
    return {info.st_dev, info.st_ino};
}

}  // namespace

int RunArchive(const ArchiveRun& run, std::string& problem) {
    if ((run.action != DZ_ACTION_ADD && run.action != DZ_ACTION_RECOVER) || run.archive.empty() ||
        (run.action == DZ_ACTION_ADD && run.source_pattern.empty())) {
        return DZ_E_OPTION;
    }
    // The real folder decides the lock: two paths to one archive (through a link) share it.
    std::error_code error;
    std::filesystem::path archive = std::filesystem::weakly_canonical(run.archive, error);
    if (error) archive = run.archive;
    const JournalPaths paths(archive);
    // Saves into one folder take turns on its hidden lock file. The archive itself cannot serve
    // as the lock: a save may create or delete it underneath a waiter.
    FileLock lock;
    switch (
        lock.Lock(paths.folder / ".Dz_Ez32.lock", std::chrono::seconds(run.lock_wait_seconds))) {
        case FileLock::Outcome::kTimedOut:
            return DZ_E_LOCKED;
        case FileLock::Outcome::kNoLockFile:
            return DZ_E_FOLDER;
        case FileLock::Outcome::kLocked:
            break;
    }
    // Every archive of the folder whose save was interrupted is rolled back, not just this one:
    // other readers cannot open it until then, and the next save may go to another archive.
    // Another archive that cannot be rolled back is left for a repair; it does not stop this run.
    RollBackInterruptedAppendsIn(paths.folder);
    if (RollBackInterruptedAppend(paths) == RollbackResult::kFailed) return DZ_E_RECOVERY;

    UniqueFd archive_fd;
    if (const int opened = OpenExistingArchive(paths.archive, archive_fd); opened != DZ_OK) {
        return opened;
    }
    std::optional<ArchiveLayout> layout;
    if (archive_fd.valid()) {
        layout = ReadArchiveLayout(archive_fd.get());
        if (!layout) return DZ_E_NOT_ZIP;
    }
    if (run.action == DZ_ACTION_RECOVER) return DZ_OK;

    CollectOptions options;
    options.recurse = run.recurse;
    options.relative_names = run.relative_names;
    options.folder_entries = (run.flags & DZ_FLAG_FOLDER_ENTRIES) != 0;
    options.excluded.insert(FileIdentity(lock.fd()));
    if (archive_fd.valid()) options.excluded.insert(FileIdentity(archive_fd.get()));
    std::vector<SourceEntry> listed;
    switch (CollectEntries(ParseSourcePattern(run.source_pattern), options, listed, problem)) {
        case CollectResult::kUnreadable:
            return DZ_E_READ;
        case CollectResult::kBadName:
            return DZ_E_NAME;
        case CollectResult::kOk:
            break;
    }

    // Never overwrite or shadow an earlier save's entry, and never store two names that a
    // case-insensitive file system would extract to one file.
    // Names are compared the way a case-insensitive file system would: Unicode lower case per
    // character. The library may be unloaded after each run, so its case tables go with the run.
    const UnicodeCharacters unicode;
    std::unordered_set<std::string> taken;
    if (layout) {
        taken.reserve(layout->names.size() + listed.size());
        for (const std::string& name : layout->names) taken.insert(unicode.Lower(name));
    }
    std::vector<SourceEntry> entries;
    int file_count = 0;
    for (SourceEntry& entry : listed) {
        if (!taken.insert(unicode.Lower(entry.name)).second) {
            if (entry.is_folder) continue;  // the folder is already there; its files are checked
            return DZ_E_DUPLICATE;
        }
        if (!entry.is_folder) ++file_count;
        entries.push_back(std::move(entry));
    }
    if (file_count == 0) return DZ_E_NO_FILES;

    JournalRecord record;
    if (layout) {
        record.existed = true;
        record.original_size = layout->file_size;
        record.restore_offset = layout->central_dir_start;
        record.saved_bytes.assign(layout->file_size - layout->central_dir_start, '\0');
        if (!ReadExactly(archive_fd.get(), record.saved_bytes.data(), record.saved_bytes.size(),
                         record.restore_offset)) {
            return DZ_E_NOT_ZIP;
        }
    }
    if (!WriteJournal(paths, record)) return DZ_E_FOLDER;
    KillHereIfAsked(run, DZ_KILL_AFTER_JOURNAL, nullptr);

    const bool existed = archive_fd.valid();
    if (!existed) {
        // Created only now that the journal says to delete it after a crash. O_EXCL: a file that
        // appeared meanwhile is someone else's, and rolling back must not delete it.
        archive_fd =
            UniqueFd(::open(paths.archive.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (!archive_fd.valid()) {
            DeleteJournal(paths);
            return DZ_E_FOLDER;
        }
    }
    int result = DZ_E_WRITE;
    try {
        result = AppendEntries(run, std::move(archive_fd), existed, entries, file_count, problem);
    } catch (...) {
        // Out of memory midway: the journal still undoes what was written.
    }
    if (result != DZ_OK) {
        // Put the archive back as it was before this run.
        return RollBackInterruptedAppend(paths) == RollbackResult::kFailed ? DZ_E_RECOVERY : result;
    }
    if (!DeleteJournal(paths)) {
        // Success must be durable before it is reported; without that, undo the page.
        return RollBackInterruptedAppend(paths) == RollbackResult::kFailed ? DZ_E_RECOVERY
                                                                           : DZ_E_WRITE;
    }
    return DZ_OK;
}
