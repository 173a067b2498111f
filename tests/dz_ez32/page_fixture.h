#pragma once

// Pages to archive, written into a test's temporary folder, and the library run that adds them
// with the options the Save command uses.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Writes each (relative path, content) below `folder`, creating subfolders.
void WriteFiles(const std::filesystem::path& folder,
                const std::vector<std::pair<std::string, std::string>>& files);

// `size` bytes that deflate cannot shrink, different for each `seed`.
std::string IncompressibleBytes(std::size_t size, unsigned seed);

// A page folder `folder` holding "<name>.htm" and "<name>_files/" with `resources` files of
// `resource_size` incompressible bytes. Returns the entry names it will give, in archive order.
std::vector<std::string> WritePage(const std::filesystem::path& folder, const std::string& name,
                                   int resources, std::size_t resource_size, unsigned seed);

// One run of the library in this process: adds "<folder>/*.*" to `archive` with subfolders,
// relative names and folder entries (and the level, when not negative). Returns its result.
int AddFolder(const std::filesystem::path& archive, const std::filesystem::path& folder,
              int level = -1);

// The whole file, byte for byte ("" when it does not exist).
std::string ReadBytes(const std::filesystem::path& path);
