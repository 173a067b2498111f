#pragma once

// Points HOME, KESTRUNE_HOME and the XDG folders at a fresh temporary folder for the object's
// lifetime, and takes the session bus address away, so that nothing a test does can reach the
// user's own files or desktop. The variables are left pointing there: make one at the start of a
// test program's main.

#include <filesystem>

#include "testsupport/scoped_temp_dir.h"

class IsolatedHome {
  public:
    IsolatedHome();
    const std::filesystem::path& path() const { return home_.path(); }

  private:
    ScopedTempDir home_;
};
