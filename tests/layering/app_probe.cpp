// Must not build: the program is not for the core.
#include "app/program.h"
