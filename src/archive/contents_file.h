#pragma once

// The contents file of an archive subfolder: one entry per saved page, naming the archive, the
// subfolder, the page file, and the page's title and URL. Only ever appended to.

#include <string>

class UserInterface;

// Appends the entry for one saved page to leaf + "_Contents.txt" in `folder`, leaf being the
// folder's last name as given: CR LF, the archive name, the leaf, the page file name and the
// description, three spaces between each, CR LF. Names are found on disk without regard to case:
// a folder given as ".../INTERNET" is the folder "Internet" when no "INTERNET" exists (the file is
// still INTERNET_Contents.txt), and an existing file whose name matches without regard to case is
// appended to rather than a second one made. Folder parts of `archive_name` and `page_path` are
// dropped; with an empty `folder`, the archive name's folder part is the folder. One double quote
// at the start and one at the end of each argument are dropped. Otherwise the entry keeps its
// text byte for byte, except that a character that would break the line in some reader (a
// control character, U+0085, U+2028, U+2029) or reorder it (the bidi overrides U+202D and
// U+202E) is written as a space, so that an entry is always one line.
//
// True when the entry was written. False when the file cannot be opened or written, after showing
// "Could not create file " + path + " !" (or "Could not write file ...") as an alert.
bool AppendContentsEntry(UserInterface& ui, std::string folder, std::string archive_name,
                         std::string page_path, std::string description);
