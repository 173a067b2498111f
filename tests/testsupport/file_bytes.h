#pragma once

// Whole files as byte strings, for tests that compare what was written byte for byte, and the
// names a folder holds.

#include <filesystem>
#include <string>
#include <vector>

// The bytes of the file at `path`; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);

// Replaces the file at `path` with `bytes`; aborts the test program when it cannot.
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

// The names of everything in `folder` (hidden ones included), sorted.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder);

// Writes a file "page.htm" below `folder`, in subfolders "deep/<long names>/..." nested until the
// file's whole path is just too long for the system (ENAMETOOLONG), while its folder can still be
// listed. Returns the file's path (which the system cannot open by it).
std::filesystem::path WriteFileBeyondPathLimit(const std::filesystem::path& folder);
