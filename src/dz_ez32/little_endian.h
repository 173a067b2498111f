#pragma once

// Little-endian fields of ZIP records and of the journal.

#include <cstdint>
#include <string>

std::uint16_t LoadLe16(const unsigned char* p);
std::uint32_t LoadLe32(const unsigned char* p);
std::uint64_t LoadLe64(const unsigned char* p);
void AppendLe16(std::string& out, std::uint16_t value);
void AppendLe32(std::string& out, std::uint32_t value);
void AppendLe64(std::string& out, std::uint64_t value);
