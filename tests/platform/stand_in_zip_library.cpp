// A stand-in for Dz_Ez32 with its five functions that says the version STAND_IN_VERSION, or no
// version when that is not defined: the loader takes it only when the version is its own.

#include "dz_ez32/dz_ez32.h"

extern "C" {
DZ_API int dzipstart(void) { return 0; }
DZ_API int setzipvalue(int, int, int) { return 0; }
DZ_API int setzipstring(int, int, const char*) { return 0; }
DZ_API int dzipeasy(int) { return 0; }
DZ_API int dzipend(int) { return 0; }
#ifdef STAND_IN_VERSION
DZ_API int dzipversion(void) { return STAND_IN_VERSION; }
#endif
}
