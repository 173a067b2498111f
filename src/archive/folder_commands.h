#pragma once

// The work behind the main dialog's two folder buttons: making a new subfolder of the archive
// folder, and taking a folder the user picked as the archive folder.

#include <string>

#include "base/status.h"

// Makes the subfolder `name` of `folder` (which ends in "/") and returns its name as the
// subfolder list shows it, upper-cased. The name is taken as typed, neither trimmed nor
// upper-cased on disk; a subfolder that exists already, in any case, is fine and is not made
// again. Fails, with a message for the
// user and nothing made, when there is no archive folder, when the name could not be one folder
// inside it (it holds "/" or a zero byte, or is "." or ".."), or when the folder cannot be made.
Result<std::string> CreateSubfolder(const std::string& folder, const std::string& name);

// The archive folder for a folder the user picked: `chosen` without white space at either end
// (unless the folder's name really has it), ending in "/". Empty for an empty `chosen`.
std::string ArchiveFolderFromChosen(const std::string& chosen);
