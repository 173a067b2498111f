#ifndef DZ_EZ32_H
#define DZ_EZ32_H

/*
 * Dz_Ez32: Kestrune's ZIP library (libDz_Ez32.so), loaded at run time by the program.
 *
 * It adds files to ZIP archives that grow for years, in place: new entries are written where the
 * old central directory stood, then a new central directory, so adding a page costs time in
 * proportion to the page, not to the archive. An archive never loses what it held:
 *   - saves into one folder are serialised by an exclusive flock() on the hidden lock file
 *     ".Dz_Ez32.lock" in the archive's folder (created when missing, never deleted);
 *   - before the archive is touched, its old central directory, end records and length are saved
 *     in a journal ".<archive name>.Dz_Ez32-journal" beside it; a kill, crash or power loss at
 *     any moment leaves either the archive as it was before the save (the next run on any
 *     archive of that folder rolls back every interrupted save of the folder first) or the
 *     archive with the whole new page;
 *   - an entry name the archive already holds (compared without regard to case) is refused, and
 *     an existing file that is not a ZIP archive is refused and left untouched.
 * It is not a general ZIP tool: it never replaces, deletes or extracts entries.
 *
 * A run: h = dzipstart(); setzipvalue/setzipstring for the options below; dzipeasy(h);
 * dzipend(h). Strings are NUL-terminated UTF-8 and are copied when set. Runs are independent;
 * each function may be called from any thread, but one run must not be used by two threads at
 * once. Nothing is ever shown on a display, and nothing waits for a user.
 */

#ifdef __cplusplus
extern "C" {
#endif

#define DZ_API __attribute__((visibility("default")))

/* The version of this interface: it grows by one with every change that a program built against
 * an earlier header would misread (an option, a code or a function changed or taken away). The
 * shared object's SOVERSION is the same number (libDz_Ez32.so.1), and dzipversion() returns it. */
#define DZ_EZ32_VERSION 1

/* Option ids. setzipvalue and setzipstring return 0 when the option is taken, -1 for an unknown
 * run, an unknown id, an id of the other kind (a number given as a string or the reverse) or a
 * value outside the range stated. */

/* Number, required: what dzipeasy does. Only DZ_ACTION_ADD and DZ_ACTION_RECOVER are taken. */
#define DZ_OPTION_ACTION 0
/* Add the matched files to the archive, creating the archive when it does not exist. */
#define DZ_ACTION_ADD 4
/* Touch no file of the source pattern: take the folder's lock, roll back the interrupted saves
 * of the folder's archives if there are any, and check that the archive (when it exists) can be
 * read. */
#define DZ_ACTION_RECOVER 1

/* String, required: the archive's path. The folder must exist. */
#define DZ_OPTION_ARCHIVE 1

/* String, required for DZ_ACTION_ADD: the source pattern: a folder, a "/" and a wildcard
 * pattern such as "*.*", in double quotes or not. The pattern matches names without regard to
 * case with "*" (any run of characters) and "?" (one character); "*.*" matches every name,
 * with a dot or without. Without a "/" the folder is the current directory. Only regular files
 * (or links to them) are added; links to folders are not followed. The archive itself, its
 * journal and the lock file are never added. */
#define DZ_OPTION_SOURCE_PATTERN 2

/* Number 0 or 1 (default 0): 1 also adds the matching files of every subfolder, at any depth. */
#define DZ_OPTION_RECURSE 4

/* Number 0 or 1 (default 0): 1 stores entry names relative to the source pattern's folder
 * ("page.html", "page_files/a.png"), so that a saved page's links to its resource folder work
 * inside the archive; 0 stores each file's absolute path without its leading "/". */
#define DZ_OPTION_RELATIVE_NAMES 12

/* Number 0 to 9 (default 6): the deflate level; 0 stores every file uncompressed. Files that
 * are already compressed (jpg, jpeg, png, gif, webp, woff, woff2, zip, gz, mp4) are always
 * stored, whatever the level. */
#define DZ_OPTION_LEVEL 14

/* Number 0 to 3600 (default 60): how many seconds to wait for another program's save into the
 * same folder before giving up with DZ_E_LOCKED. */
#define DZ_OPTION_LOCK_WAIT 20

/* Number, a sum of the DZ_FLAG_ values (default 0). */
#define DZ_OPTION_FLAGS 33
/* Also store an entry for each folder (its name ending in "/"), so that empty folders are kept.
 * A folder entry the archive already holds is not stored again and is not an error. */
#define DZ_FLAG_FOLDER_ENTRIES 1
/* Report progress to the callback set with setzipprogress (nothing is reported without one). */
#define DZ_FLAG_PROGRESS 4

/* String (default empty): the caption handed to the progress callback. */
#define DZ_OPTION_PROGRESS_CAPTION 34

/* Result codes of dzipeasy (and of dzipend for an unknown run). Each comes with its text,
 * listed once here so that the library and its callers show the same words. After any code
 * but DZ_OK and DZ_E_RECOVERY the archive holds exactly what it held before the run. */
#define DZ_ERROR_TABLE(X)                                                                    \
    X(DZ_OK, 0, "The archive holds every file that was matched.")                            \
    X(DZ_E_HANDLE, -1, "The ZIP library was called with a run it does not know.")            \
    X(DZ_E_OPTION, -2, "The ZIP library was not given the options an archive run needs.")    \
    X(DZ_E_NO_FILES, -3, "No file matches the source pattern.")                              \
    X(DZ_E_READ, -4, "A file to be archived could not be read.")                             \
    X(DZ_E_NAME, -5, "A file name is not valid UTF-8 or is too long for a ZIP archive.")     \
    X(DZ_E_DUPLICATE, -6,                                                                    \
      "The archive already holds an entry of the same name (ignoring case); nothing was "    \
      "added.")                                                                              \
    X(DZ_E_NOT_ZIP, -7,                                                                      \
      "The file at the archive path is not a readable ZIP archive; it was left untouched.")  \
    X(DZ_E_LOCKED, -8, "Another save into the same folder did not finish in time.")          \
    X(DZ_E_FOLDER, -9,                                                                       \
      "The archive or its folder cannot be written (missing, not allowed, or disk full).")   \
    X(DZ_E_WRITE, -10, "Writing the archive failed (is the disk full?); nothing was added.") \
    X(DZ_E_RECOVERY, -11,                                                                    \
      "An interrupted earlier save could not be rolled back; the archive and its journal "   \
      "were left as they are.")                                                              \
    X(DZ_E_TOO_MANY, -12, "The ZIP library cannot run more archive runs at once.")

#define DZ_ERROR_ENUMERATOR(name, code, text) name = (code),
enum DzResult { DZ_ERROR_TABLE(DZ_ERROR_ENUMERATOR) };
#undef DZ_ERROR_ENUMERATOR

/* Starts a run with every option at its default. Returns its handle (0 or above), or -1 when too
 * many runs are open. */
DZ_API int dzipstart(void);
/* Sets a number option of run `handle`; 0 when taken, -1 otherwise (see the option ids). */
DZ_API int setzipvalue(int handle, int option, int value);
/* Sets a string option of run `handle` (the string is copied); 0 when taken, -1 otherwise. */
DZ_API int setzipstring(int handle, int option, const char* value);
/* Carries out the run's action and returns DZ_OK or one of the DZ_E_ codes above. A run can
 * be carried out more than once (each time adds the files matched then). */
DZ_API int dzipeasy(int handle);
/* Ends the run and forgets its options. Returns DZ_OK, or DZ_E_HANDLE for an unknown run. */
DZ_API int dzipend(int handle);

/* Optional: the callback that DZ_FLAG_PROGRESS reports to, with the run's caption, the number
 * of files done and the number to do. It is called on the thread that runs dzipeasy, once
 * before the first file and once after each file, and must return promptly. Returns 0, or -1 for
 * an unknown run. */
typedef void (*DzProgressCallback)(void* context, const char* caption, int done, int total);
DZ_API int setzipprogress(int handle, DzProgressCallback callback, void* context);

/* Optional: after dzipeasy returned DZ_E_READ or DZ_E_NAME, which file or folder it was, as
 * "<path>: <the system's reason>" (DZ_E_NAME: the path alone). Copies it into `buffer`, cut to
 * `size` - 1 bytes and NUL-terminated, and returns its whole length in bytes; 0 (with an empty
 * buffer) when the last result named no file. Returns -1 for an unknown run, or for a NULL
 * buffer with a size above 0. */
DZ_API int dzipfailedfile(int handle, char* buffer, int size);

/* The text of a result code above, or NULL for a code not listed. */
DZ_API const char* dziperrortext(int code);

/* The DZ_EZ32_VERSION the library was built with. A program that loads the library at run time
 * refuses one whose version differs from the header it was built against. */
DZ_API int dzipversion(void);

#ifdef __cplusplus
}
#endif

#endif /* DZ_EZ32_H */
