// The main of every test program: the tests run with HOME, KESTRUNE_HOME and the XDG folders
// pointed at a temporary folder, so that nothing a test does can reach the user's own files.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "testsupport/scoped_temp_dir.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const ScopedTempDir home;
    const auto set = [&](const char* name, const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        setenv(name, folder.c_str(), 1);
    };
    set("HOME", home.path());
    set("KESTRUNE_HOME", home.path() / "kestrune");
    set("XDG_DATA_HOME", home.path() / ".local/share");
    set("XDG_CONFIG_HOME", home.path() / ".config");
    set("XDG_CACHE_HOME", home.path() / ".cache");
    set("XDG_STATE_HOME", home.path() / ".local/state");
    set("XDG_RUNTIME_DIR", home.path() / "runtime");
    std::filesystem::permissions(home.path() / "runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    return RUN_ALL_TESTS();
}
