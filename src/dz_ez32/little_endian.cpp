/*
 * Converts integers to and from the little-endian byte order of ZIP records. The Load functions
 * read 2, 4 or 8 bytes that the caller must have available. The Append functions push the same
 * bytes onto a string, least significant first, building each wider width from two narrower
 * halves.
 */
#include "dz_ez32/little_endian.h"

std::uint16_t LoadLe16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t LoadLe32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t LoadLe64(const unsigned char* p) {
    // The low four bytes come first, so bytes 01 00 00 00 02 00 00 00 load as 0x0000000200000001.
    return static_cast<std::uint64_t>(LoadLe32(p)) |
           (static_cast<std::uint64_t>(LoadLe32(p + 4)) << 32);
}

void AppendLe16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>(value >> 8));
}

void AppendLe32(std::string& out, std::uint32_t value) {
    AppendLe16(out, static_cast<std::uint16_t>(value & 0xffff));
    AppendLe16(out, static_cast<std::uint16_t>(value >> 16));
}

void AppendLe64(std::string& out, std::uint64_t value) {
    AppendLe32(out, static_cast<std::uint32_t>(value & 0xffffffffu));
    AppendLe32(out, static_cast<std::uint32_t>(value >> 32));
}
