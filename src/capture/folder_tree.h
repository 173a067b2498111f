#pragma once

// Deletes a folder tree, depth first. Used to clear the resource folder left by an earlier save
// of a page with the same name before the new one is written.

#include <string>

// Deletes every file in `folder` (hidden ones too) and every subfolder with its content, then,
// unless `keep_folder`, the folder itself. A subfolder whose name begins with "." is left alone
// with all it holds. A symbolic link is deleted as a link; what it points at is never touched.
// `folder` is relative to the current directory or absolute.
//
// Returns 1 when everything asked for was removed, 0 otherwise: when a subfolder or the folder
// itself could not be removed (a file that cannot be deleted stays and so keeps its folder),
// when `folder` is empty, and when it does not exist and `keep_folder` is off.
int RemoveFolderTree(const std::string& folder, bool keep_folder);
