// The program's desktop side is a module it loads when a run first needs it.

#include "app/desktop_side.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A module that is not there, or is not the program's, is said so; nothing is made of it.
TEST(DesktopModuleTest, AModuleThatCannotServeSaysWhy) {
    struct Case {
        const char* file_name;
        const char* says;
    };
    const Case cases[] = {
        {"kestrune-no-such-module.so", "could not be loaded: kestrune-no-such-module.so"},
        // A library of the program's own, found through the same run path, without the entry.
        {"libDz_Ez32.so", "has no entry kestrune_make_desktop_side"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file_name);
        DesktopModule module(c.file_name);
        int argc = 1;
        char name[] = "kestrune";
        char* argv[] = {name, nullptr};

        const Result<DesktopSide*> side = module.Side(&argc, argv);

        ASSERT_FALSE(side.ok());
        EXPECT_EQ(side.status().code(), kDesktopModuleMissing);
        EXPECT_NE(side.status().message().find(c.says), std::string::npos)
            << side.status().message();
    }
}

}  // namespace
