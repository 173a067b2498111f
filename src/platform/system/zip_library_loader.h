#pragma once

// The loader of the project's ZIP library, libDz_Ez32.so.

#include <iostream>
#include <memory>
#include <string>

#include "platform/zip_library.h"

// Loads Dz_Ez32 with dlopen, found through the program's run path ($ORIGIN/../lib and the build
// folder) and LD_LIBRARY_PATH. Each loaded library stays mapped while its ZipLibrary lives.
// A library of another interface version than dz_ez32.h's (DZ_EZ32_VERSION), or one that says
// none, is refused: its options and codes may mean something else. Why it was refused is written
// to `diagnostics`.
class DzEz32Loader final : public ZipLibraryLoader {
  public:
    explicit DzEz32Loader(std::string file_name = "libDz_Ez32.so",
                          std::ostream& diagnostics = std::cerr)
        : file_name_(std::move(file_name)), diagnostics_(diagnostics) {}
    std::unique_ptr<ZipLibrary> Load() override;

  private:
    std::string file_name_;
    std::ostream& diagnostics_;
};
