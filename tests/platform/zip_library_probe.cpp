// A test helper that only loads Dz_Ez32 the way the program does, so that tests can move it and
// the library around: exits 0 when the library loads with its five functions, 1 when it does not.

#include "platform/system/zip_library_loader.h"

int main() {
    DzEz32Loader loader;
    return loader.Load() ? 0 : 1;
}
