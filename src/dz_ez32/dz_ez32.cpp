// The library's five entry points (and four helpers): a table of runs and their options, each
// carried out by RunArchive.

#include "dz_ez32/dz_ez32.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>

#include "dz_ez32/archive_writer.h"
#include "dz_ez32/dz_ez32_testing.h"

namespace {

// The most runs open at once; Start refuses a new one at this count, so dzipstart then returns -1.
constexpr int kMaxRuns = 1024;

// One process-wide table from handle to a run's options; every entry point reads or changes it
// under the one mutex, so calls from different threads do not race on the map.
class RunTable {
  public:
    static RunTable& Instance() {
        static RunTable table;
        return table;
    }

    int Start() {
        const std::lock_guard<std::mutex> guard(mutex_);
        // Handles skip those still in use and wrap modulo 0x7fffffff, so they stay at or above 0.
        // With at most kMaxRuns taken, the search ends. Example: next_handle_ 0x7ffffffe gives
        // that handle, and the next search starts at 0.
        if (runs_.size() >= kMaxRuns) return -1;
        while (runs_.count(next_handle_) != 0) next_handle_ = (next_handle_ + 1) % 0x7fffffff;
        const int handle = next_handle_;
        next_handle_ = (next_handle_ + 1) % 0x7fffffff;
        // A fresh ArchiveRun carries every default, so options set by an earlier run under a
        // reused handle do not carry over.
        runs_[handle] = ArchiveRun{};
        return handle;
    }

    // Applies `change` to the run's options under the lock; false for an unknown run.
    template <typename Change>
    bool Update(int handle, Change change) {
        const std::lock_guard<std::mutex> guard(mutex_);
        const auto it = runs_.find(handle);
        if (it == runs_.end()) return false;
        // The change's own answer becomes the result, so an unknown run and a refused option both
        // give false.
        return change(it->second);
    }

    // The stored options are copied out under the lock, so dzipeasy can work on them without
    // holding it.
    bool Copy(int handle, ArchiveRun& run) {
        return Update(handle, [&](ArchiveRun& stored) {
            run = stored;
            return true;
        });
    }

    bool End(int handle) {
        const std::lock_guard<std::mutex> guard(mutex_);
        // erase counts what it removed, which is 1 only for a known handle.
        return runs_.erase(handle) == 1;
    }

  private:
    std::mutex mutex_;
    std::map<int, ArchiveRun> runs_;
    int next_handle_ = 0;
};

bool IsSwitch(int value) { return value == 0 || value == 1; }

}  // namespace

extern "C" {

// No exception may leave a C entry point: each ends in the result its failure calls for.

int dzipstart(void) {
    try {
        return RunTable::Instance().Start();
    } catch (...) {
        return -1;
    }
}

int setzipvalue(int handle, int option, int value) {
    bool taken = false;
    try {
        // Each case checks its value before storing it; a refused value or an unknown id returns
        // false and leaves the run as it was.
        taken = RunTable::Instance().Update(handle, [&](ArchiveRun& run) {
            switch (option) {
                case DZ_OPTION_ACTION:
                    if (value != DZ_ACTION_ADD && value != DZ_ACTION_RECOVER) return false;
                    run.action = value;
                    return true;
                case DZ_OPTION_RECURSE:
                    if (!IsSwitch(value)) return false;
                    run.recurse = value == 1;
                    return true;
                case DZ_OPTION_RELATIVE_NAMES:
                    if (!IsSwitch(value)) return false;
                    run.relative_names = value == 1;
                    return true;
                case DZ_OPTION_LEVEL:
                    if (value < 0 || value > 9) return false;
                    run.level = value;
                    return true;
                case DZ_OPTION_LOCK_WAIT:
                    if (value < 0 || value > 3600) return false;
                    run.lock_wait_seconds = value;
                    return true;
                case DZ_OPTION_FLAGS:
                    // Only the two known flag bits may be set: 5 (1 | 4) is taken, 2 is refused.
                    if ((value & ~(DZ_FLAG_FOLDER_ENTRIES | DZ_FLAG_PROGRESS)) != 0) return false;
                    run.flags = value;
                    return true;
                case DZ_OPTION_TEST_KILL_AT:
                    if (value < 0 || value > DZ_KILL_AFTER_ARCHIVE_SYNC) return false;
                    run.kill_at = value;
                    return true;
                default:
                    return false;
            }
        });
    } catch (...) {
        taken = false;
    }
    return taken ? 0 : -1;
}

int setzipstring(int handle, int option, const char* value) {
    // A null string is refused before the table is touched.
    if (value == nullptr) return -1;
    bool taken = false;
    try {
        taken = RunTable::Instance().Update(handle, [&](ArchiveRun& run) {
            switch (option) {
                case DZ_OPTION_ARCHIVE:
                    run.archive = value;
                    return true;
                case DZ_OPTION_SOURCE_PATTERN:
                    run.source_pattern = value;
                    return true;
                case DZ_OPTION_PROGRESS_CAPTION:
                    run.progress_caption = value;
                    return true;
                default:
                    return false;
            }
        });
    } catch (...) {
        taken = false;  // out of memory copying the string
    }
    return taken ? 0 : -1;
}

int setzipprogress(int handle, DzProgressCallback callback, void* context) {
    try {
        const bool taken = RunTable::Instance().Update(handle, [&](ArchiveRun& run) {
            run.progress = callback;
            run.progress_context = context;
            return true;
        });
        return taken ? 0 : -1;
    } catch (...) {
        return -1;
    }
}

int dzipeasy(int handle) {
    try {
        // The run works on a copy, so that other runs (of other threads) proceed meanwhile.
        ArchiveRun run;
        // An unknown run returns here, before any lock file or archive is opened.
        if (!RunTable::Instance().Copy(handle, run)) return DZ_E_HANDLE;
        std::string problem;
        // RunArchive runs outside the table's lock, so a long save does not hold up other runs.
        const int result = RunArchive(run, problem);
        // failed_file is replaced after every run, with an empty string when nothing set
        // `problem`, so it always describes the latest result. If the run was ended meanwhile,
        // Update finds nothing and stores nothing.
        RunTable::Instance().Update(handle, [&](ArchiveRun& stored) {
            stored.failed_file = std::move(problem);
            return true;
        });
        return result;
    } catch (...) {
        // Out of memory before anything was written (RunArchive undoes its own writes).
        return DZ_E_WRITE;
    }
}

int dzipend(int handle) {
    try {
        return RunTable::Instance().End(handle) ? DZ_OK : DZ_E_HANDLE;
    } catch (...) {
        return DZ_E_HANDLE;
    }
}

int dzipfailedfile(int handle, char* buffer, int size) {
    // A null buffer with size 0 is allowed, so a caller can ask for the length first.
    if (size < 0 || (buffer == nullptr && size > 0)) return -1;
    try {
        int length = -1;
        RunTable::Instance().Update(handle, [&](const ArchiveRun& run) {
            // The length is capped at INT_MAX so that it fits the int result.
            length = static_cast<int>(
                std::min<std::size_t>(run.failed_file.size(), static_cast<std::size_t>(INT_MAX)));
            if (size > 0) {
                // At most size - 1 bytes are copied, then a NUL. Example: size 8 and a 20-byte
                // path copy 7 bytes, set buffer[7] to NUL, and return 20.
                const std::size_t copied =
                    std::min(run.failed_file.size(), static_cast<std::size_t>(size - 1));
                std::memcpy(buffer, run.failed_file.data(), copied);
                buffer[copied] = '\0';
            }
            return true;
        });
        // length is still -1 when the handle is unknown, because the lambda never ran.
        return length;
    } catch (...) {
        return -1;
    }
}

const char* dziperrortext(int code) {
    switch (code) {
#define DZ_ERROR_TEXT_CASE(name, value, text) \
    case value:                               \
        return text;
        // The table expands to one case per result code, so the texts match the codes in
        // dz_ez32.h.
        DZ_ERROR_TABLE(DZ_ERROR_TEXT_CASE)
#undef DZ_ERROR_TEXT_CASE
        default:
            return nullptr;
    }
}

int dzipversion(void) { return DZ_EZ32_VERSION; }

}  // extern "C"
