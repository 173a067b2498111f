// A stand-in for Dz_Ez32 that lacks dzipend: the loader must refuse it as a whole.

extern "C" {
__attribute__((visibility("default"))) int dzipstart(void) { return 0; }
__attribute__((visibility("default"))) int setzipvalue(int, int, int) { return 0; }
__attribute__((visibility("default"))) int setzipstring(int, int, const char*) { return 0; }
__attribute__((visibility("default"))) int dzipeasy(int) { return 0; }
}
