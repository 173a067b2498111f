#pragma once

// The program's data folder: where the settings file and the work folder "TEMP" live. Start-up
// makes it the current directory, so that every relative name the program uses resolves there.

#include <string>

#include "base/status.h"

// Returns $KESTRUNE_HOME (made absolute against the current directory), else
// $XDG_DATA_HOME/kestrune, else $HOME/.local/share/kestrune. An empty variable counts as unset,
// and so does a relative XDG_DATA_HOME, as the XDG base directory rules ask. Returns an empty
// string when none of them gives a folder.
std::string DataFolder();

// Creates the data folder where it is missing and makes it the current directory. Returns its
// path; a failure names the folder and the reason, and leaves the current directory unchanged.
Result<std::string> EnterDataFolder();
