#ifndef DZ_EZ32_TESTING_H
#define DZ_EZ32_TESTING_H

/*
 * Dz_Ez32's hook for its own crash tests, kept out of the public header dz_ez32.h: no program
 * sets it, and the library takes it only through setzipvalue.
 */

#include "dz_ez32/dz_ez32.h"

/* Number: the run kills its own process with SIGKILL at the named step of an add. */
#define DZ_OPTION_TEST_KILL_AT 90
#define DZ_KILL_AFTER_JOURNAL 1      /* the journal is durable, the archive untouched */
#define DZ_KILL_MIDWAY_ENTRIES 2     /* inside the middle new file, over the old end */
#define DZ_KILL_AFTER_CENTRAL_DIR 3  /* new central directory and end records written */
#define DZ_KILL_AFTER_ARCHIVE_SYNC 4 /* archive synced, journal not yet deleted */

#endif /* DZ_EZ32_TESTING_H */
