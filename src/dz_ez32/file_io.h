#pragma once

// Whole-buffer reads and writes at an offset, and the folder sync that makes a create, rename or
// delete durable. Each returns false on any failure, with errno set by the failing call.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

bool ReadExactly(int fd, void* buffer, std::size_t size, std::uint64_t offset);
bool WriteExactly(int fd, const void* buffer, std::size_t size, std::uint64_t offset);
// fsync() of the folder itself, so that the names in it (not only the files' data) survive a
// crash.
bool SyncFolder(const std::filesystem::path& folder);

// Little-endian fields of ZIP records and of the journal.
std::uint16_t LoadLe16(const unsigned char* p);
std::uint32_t LoadLe32(const unsigned char* p);
std::uint64_t LoadLe64(const unsigned char* p);
void AppendLe16(std::string& out, std::uint16_t value);
void AppendLe32(std::string& out, std::uint32_t value);
void AppendLe64(std::string& out, std::uint64_t value);
