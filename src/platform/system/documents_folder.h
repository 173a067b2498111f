#pragma once

// Where the user keeps documents, by the freedesktop user-directory rules.

#include <string>

// Returns XDG_DOCUMENTS_DIR from user-dirs.dirs in $XDG_CONFIG_HOME (else ~/.config), with $HOME
// expanded; else $HOME/Documents. Returns an empty string when there is no home folder.
std::string DocumentsFolder();
