// Where the program finds the ZIP library: in ../lib/kestrune (its installed run path), or
// through LD_LIBRARY_PATH. A probe program is copied into a temporary layout and run there.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "dz_ez32/dz_ez32.h"
#include "platform/system/zip_library_loader.h"
#include "testsupport/scoped_environment.h"
#include "testsupport/scoped_temp_dir.h"
#include "testsupport/zip_readers.h"

namespace fs = std::filesystem;

namespace {

TEST(DzEz32LoaderTest, FindsTheLibraryThroughTheRunPathOrLibraryPath) {
    struct Case {
        const char* what;
        const char* library_folder;  // where the library is put, below the layout; "" for nowhere
        bool set_library_path;       // LD_LIBRARY_PATH names that folder
        int exit_code;
    };
    const Case cases[] = {
        {"installed in ../lib/kestrune", "lib/kestrune", false, 0},
        {"in the shared ../lib, which the program does not search", "lib", false, 1},
        {"in a folder named by LD_LIBRARY_PATH", "elsewhere", true, 0},
        {"in a folder nobody names", "elsewhere", false, 1},
        {"nowhere", "", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScopedTempDir layout;
        fs::create_directories(layout.path() / "bin");
        const fs::path probe = layout.path() / "bin" / "zip_library_probe";
        fs::copy_file(KESTRUNE_ZIP_LIBRARY_PROBE, probe);
        const std::string folder = c.library_folder;
        if (!folder.empty()) {
            fs::create_directories(layout.path() / folder);
            fs::copy_file(KESTRUNE_ZIP_LIBRARY, layout.path() / folder / "libDz_Ez32.so");
        }
        ScopedEnvironment environment;
        if (c.set_library_path) {
            environment.Set("LD_LIBRARY_PATH", (layout.path() / folder).string());
        } else {
            environment.Unset("LD_LIBRARY_PATH");
        }
        const ProcessResult run = RunProcess({probe.string()});
        EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    }
}

// The loader takes only a library of the interface version it was built with, and says why it
// refuses one; the built library carries that version in its file name (its SOVERSION).
TEST(DzEz32LoaderTest, RefusesALibraryOfAnotherVersionAndSaysWhy) {
    const std::string needs =
        "; this program needs version " + std::to_string(DZ_EZ32_VERSION) + ".\n";
    struct Case {
        const char* what;
        std::string file_name;
        bool loads;
        std::string says;
    };
    const Case cases[] = {
        {"the built library", KESTRUNE_ZIP_LIBRARY, true, ""},
        {"the name the program opens", "libDz_Ez32.so", true, ""},
        {"a stand-in of this version", KESTRUNE_SAME_VERSION_ZIP_LIBRARY, true, ""},
        {"a stand-in of the next version", KESTRUNE_NEXT_VERSION_ZIP_LIBRARY, false,
         std::string("kestrune: the ZIP library ") + KESTRUNE_NEXT_VERSION_ZIP_LIBRARY +
             " is of version " + std::to_string(DZ_EZ32_VERSION + 1) + needs},
        {"a stand-in that says no version", KESTRUNE_UNVERSIONED_ZIP_LIBRARY, false,
         std::string("kestrune: the ZIP library ") + KESTRUNE_UNVERSIONED_ZIP_LIBRARY +
             " does not say its version" + needs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream diagnostics;
        DzEz32Loader loader(c.file_name, diagnostics);
        EXPECT_EQ(loader.Load() != nullptr, c.loads);
        EXPECT_EQ(diagnostics.str(), c.says);
    }
    EXPECT_EQ(fs::path(KESTRUNE_ZIP_LIBRARY).filename(),
              "libDz_Ez32.so." + std::to_string(DZ_EZ32_VERSION));
}

}  // namespace
