#pragma once

// The ZIP library Dz_Ez32 as the archive pipeline sees it: its five calls, and a loader that
// provides them. The real loader (system/zip_library_loader.h) opens libDz_Ez32.so at run time;
// tests use fakes. The options and result codes are documented in dz_ez32/dz_ez32.h.

#include <memory>
#include <string>

class ZipLibrary {
  public:
    virtual ~ZipLibrary() = default;

    // dzipstart: a run handle, or -1.
    virtual int DzipStart() = 0;
    // setzipvalue and setzipstring: 0 when the option is taken, -1 otherwise.
    virtual int SetZipValue(int handle, int option, int value) = 0;
    virtual int SetZipString(int handle, int option, const std::string& value) = 0;
    // dzipeasy: 0 (DZ_OK) or a negative DZ_E_ code.
    virtual int DzipEasy(int handle) = 0;
    // dzipend: 0, or DZ_E_HANDLE for an unknown run.
    virtual int DzipEnd(int handle) = 0;
    // dzipfailedfile, which a library may lack: the file the run's last dzipeasy could not read,
    // with the reason; empty when none is named.
    virtual std::string FailedFile(int /*handle*/) { return {}; }
};

class ZipLibraryLoader {
  public:
    virtual ~ZipLibraryLoader() = default;
    // The library, loaded afresh; nullptr when it cannot be loaded, lacks one of the five
    // functions or is of another interface version than the program's.
    virtual std::unique_ptr<ZipLibrary> Load() = 0;
};
