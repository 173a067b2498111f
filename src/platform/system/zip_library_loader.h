#pragma once

// The loader of the project's ZIP library, libDz_Ez32.so.

#include <memory>
#include <string>

#include "platform/zip_library.h"

// Loads Dz_Ez32 with dlopen, found through the program's run path ($ORIGIN/../lib and the build
// folder) and LD_LIBRARY_PATH. Each loaded library stays mapped while its ZipLibrary lives.
class DzEz32Loader final : public ZipLibraryLoader {
  public:
    explicit DzEz32Loader(std::string file_name = "libDz_Ez32.so")
        : file_name_(std::move(file_name)) {}
    std::unique_ptr<ZipLibrary> Load() override;

  private:
    std::string file_name_;
};
