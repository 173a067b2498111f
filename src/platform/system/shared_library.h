#pragma once

// A shared library loaded at run time (dlopen), unloaded when the object goes. Not for libraries
// the program links against.

#include <memory>
#include <string>

class SharedLibrary {
  public:
    enum class Unload {
        kWhenGone,
        // The library stays mapped until the program ends: its threads or exit handlers may
        // outlive the object (Qt's do).
        kNever,
    };
    // Loads `file_name` ("libX.so") through the system's search: the program's run path,
    // LD_LIBRARY_PATH, the linker cache. nullptr when it cannot be loaded; then `why`, when
    // given, gets the dynamic linker's reason.
    static std::unique_ptr<SharedLibrary> Open(const std::string& file_name,
                                               Unload unload = Unload::kWhenGone,
                                               std::string* why = nullptr);

    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The address of the exported symbol `name`, or nullptr when the library has none.
    void* Symbol(const char* name) const;

  private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};
