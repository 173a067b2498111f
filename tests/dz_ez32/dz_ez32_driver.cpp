// A test helper that runs the ZIP library in a process of its own, so that tests can kill it,
// run several at once, or let it kill itself.
//
//   dz_ez32_driver [--kill-at=N] [--level=N] [--lock-wait=N] [--recover] ARCHIVE [SPEC...]
//
// Each SPEC is added in one run, in order, with the options the Save command uses (subfolders,
// relative names, folder entries). --recover makes one recovery run instead. Prints the result
// code of each run on its own line; exits 0 when every run returned DZ_OK, 1 otherwise, 2 on
// bad usage.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dz_ez32/dz_ez32.h"
#include "dz_ez32/dz_ez32_testing.h"

namespace {

int RunOnce(const std::string& archive, const std::string* spec, int kill_at, int level,
            int lock_wait) {
    const int handle = dzipstart();
    if (handle < 0) return DZ_E_TOO_MANY;
    bool taken = setzipstring(handle, DZ_OPTION_ARCHIVE, archive.c_str()) == 0 &&
                 setzipvalue(handle, DZ_OPTION_TEST_KILL_AT, kill_at) == 0 &&
                 setzipvalue(handle, DZ_OPTION_LOCK_WAIT, lock_wait) == 0;
    if (spec == nullptr) {
        taken = taken && setzipvalue(handle, DZ_OPTION_ACTION, DZ_ACTION_RECOVER) == 0;
    } else {
        taken = taken && setzipvalue(handle, DZ_OPTION_ACTION, DZ_ACTION_ADD) == 0 &&
                setzipstring(handle, DZ_OPTION_SOURCE_PATTERN, spec->c_str()) == 0 &&
                setzipvalue(handle, DZ_OPTION_RECURSE, 1) == 0 &&
                setzipvalue(handle, DZ_OPTION_RELATIVE_NAMES, 1) == 0 &&
                setzipvalue(handle, DZ_OPTION_FLAGS, DZ_FLAG_FOLDER_ENTRIES) == 0 &&
                (level < 0 || setzipvalue(handle, DZ_OPTION_LEVEL, level) == 0);
    }
    const int result = taken ? dzipeasy(handle) : DZ_E_OPTION;
    dzipend(handle);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    int kill_at = 0, level = -1, lock_wait = 60;
    bool recover = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.rfind("--kill-at=", 0) == 0) {
            kill_at = std::atoi(argv[i] + 10);
        } else if (arg.rfind("--level=", 0) == 0) {
            level = std::atoi(argv[i] + 8);
        } else if (arg.rfind("--lock-wait=", 0) == 0) {
            lock_wait = std::atoi(argv[i] + 12);
        } else if (arg == "--recover") {
            recover = true;
        } else {
            positional.emplace_back(arg);
        }
    }
    if (positional.empty() || (!recover && positional.size() < 2)) {
        std::fprintf(stderr, "usage: %s [options] ARCHIVE [SPEC...]\n", argv[0]);
        return 2;
    }
    bool all_ok = true;
    if (recover) {
        const int result = RunOnce(positional[0], nullptr, kill_at, level, lock_wait);
        std::printf("%d\n", result);
        all_ok = result == DZ_OK;
    }
    for (std::size_t i = 1; i < positional.size(); ++i) {
        const int result = RunOnce(positional[0], &positional[i], kill_at, level, lock_wait);
        std::printf("%d\n", result);
        all_ok = all_ok && result == DZ_OK;
    }
    return all_ok ? 0 : 1;
}
