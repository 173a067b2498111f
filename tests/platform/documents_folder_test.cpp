/*
 * Checks where DocumentsFolder points: $HOME/Documents when there is no user-dirs.dirs, the file's
 * XDG_DOCUMENTS_DIR with $HOME expanded or an absolute path kept, the default again for a bare
 * "$HOME/" or an unquoted value, and an empty string without HOME.
 */
#include "platform/system/documents_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "testsupport/scoped_temp_dir.h"

namespace {

TEST(DocumentsFolderTest, FollowsTheUserDirectoriesFile) {
    const ScopedTempDir home;
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    std::filesystem::create_directories(home.path() / "config");
    const std::string h = home.path().string();

    EXPECT_EQ(DocumentsFolder(), h + "/Documents");

    const struct {
        std::string line;
        std::string expected;
    } cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"", h + "/Dokumente"},
        {"XDG_DOCUMENTS_DIR=\"/srv/papers\"", "/srv/papers"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"", h + "/Documents"},
        {"XDG_DOCUMENTS_DIR=relative", h + "/Documents"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The temporary stream truncates the file and closes at the end of this statement, so
        // DocumentsFolder reads the whole new file.
        std::ofstream(home.path() / "config" / "user-dirs.dirs")
            << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
            << c.line << "\n";
        EXPECT_EQ(DocumentsFolder(), c.expected);
    }

    unsetenv("HOME");
    EXPECT_EQ(DocumentsFolder(), "");
}

}  // namespace
