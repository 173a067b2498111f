// The main of every test program: the tests run with HOME, KESTRUNE_HOME and the XDG folders
// pointed at a temporary folder, so that nothing a test does can reach the user's own files.

#include <gtest/gtest.h>

#include "testsupport/isolated_home.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const IsolatedHome home;
    return RUN_ALL_TESTS();
}
