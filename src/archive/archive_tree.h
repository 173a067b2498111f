#pragma once

// The archive tree: a folder of topic subfolders, each holding its topic's archives and contents
// file.

#include <string>

class ListBox;

// Makes sure that `documents_folder`/Daily archive exists with the subfolders Internet, Papers
// and Development; what exists already is left as it is. Does nothing when `documents_folder` is
// empty.
void CreateDefaultFolders(const std::string& documents_folder);

// Fills `list` with the names of the subfolders of `folder`, upper-cased and sorted, leaving out
// names that begin with "." and names ending in "_INBOX". Files are never listed. A folder that
// does not exist or cannot be read gives an empty list.
void FillSubfolderList(const std::string& folder, ListBox& list);

// Returns the path of the subfolder of `folder` named `subfolder` without regard to case, such as
// folder + "/Internet" for "INTERNET": the name as the folder holds it when one matches, else
// `subfolder` as given. With an empty `subfolder`, returns `folder`.
std::string ResolveSubfolder(const std::string& folder, const std::string& subfolder);
