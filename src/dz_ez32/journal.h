#pragma once

// The rollback journal that makes an in-place append crash-safe. Before an append touches the
// archive, the bytes it will overwrite (the old central directory and end records) and the old
// length are saved beside the archive; rolling back writes them back and cuts the file to that
// length. Callers hold the folder's lock for every call.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct JournalPaths {
    explicit JournalPaths(const std::filesystem::path& archive);
    std::filesystem::path archive;
    std::filesystem::path folder;
    std::filesystem::path journal;  // ".<archive name>.Dz_Ez32-journal"
    std::filesystem::path pending;  // the journal while it is being written
};

// What an append is about to change. For an archive that does not exist yet, `existed` is false
// and rolling back deletes whatever the append created.
struct JournalRecord {
    bool existed = false;
    std::uint64_t original_size = 0;
    std::uint64_t restore_offset = 0;
    std::string saved_bytes;  // the archive's bytes from restore_offset to original_size
};

// Writes the journal durably: the record under a temporary name, synced, renamed into place,
// and the folder synced. Returns false (with no journal left) when it cannot.
bool WriteJournal(const JournalPaths& paths, const JournalRecord& record);

// Deletes the journal durably once the archive it guards has been synced. Returns false when
// the deletion could not be made durable.
bool DeleteJournal(const JournalPaths& paths);

enum class RollbackResult { kNothingToDo, kRolledBack, kFailed };

// Rolls back an interrupted append when a journal is present: restores the saved bytes and the
// old length (or deletes an archive that did not exist before), syncs, then deletes the journal.
// Safe to repeat after a crash at any point of its own. kFailed leaves the archive and the
// journal as they are: the journal is unreadable, or the archive is shorter than the point the
// append started from (it is then not the file the journal describes).
RollbackResult RollBackInterruptedAppend(const JournalPaths& paths);

// The archives of `folder` that have a journal (complete or half-written) beside them: the
// archives whose save was interrupted. Names only, sorted.
std::vector<std::string> ArchivesWithJournals(const std::filesystem::path& folder);

// Rolls back every interrupted append of an archive in `folder` (see RollBackInterruptedAppend).
// Returns the names of the archives whose journal could not be used; they are left as they are.
std::vector<std::string> RollBackInterruptedAppendsIn(const std::filesystem::path& folder);
