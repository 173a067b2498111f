#include "testsupport/isolated_home.h"

#include <stdlib.h>

namespace fs = std::filesystem;

IsolatedHome::IsolatedHome() {
    const auto set = [](const char* name, const fs::path& folder) {
        fs::create_directories(folder);
        setenv(name, folder.c_str(), 1);
    };
    set("HOME", path());
    set("KESTRUNE_HOME", path() / "kestrune");
    set("XDG_DATA_HOME", path() / ".local/share");
    set("XDG_CONFIG_HOME", path() / ".config");
    set("XDG_CACHE_HOME", path() / ".cache");
    set("XDG_STATE_HOME", path() / ".local/state");
    set("XDG_RUNTIME_DIR", path() / "runtime");
    fs::permissions(path() / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    // Nor the user's desktop session: no notice of a test's run pops up there. Tests of the
    // session bus run on a private one of their own.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
