#pragma once

// Small ZIP archives built in memory, byte by byte, so that tests can damage them where they
// choose. For tests only.

#include <cstdint>
#include <string>
#include <vector>

struct ZipMakerEntry {
    std::string name;
    std::string data;
    bool deflate = false;
};

// Where the parts of a made archive begin.
struct ZipMade {
    std::string bytes;
    std::vector<std::uint64_t> local_headers;  // one per entry
    std::uint64_t central_directory = 0;
    std::uint64_t end_record = 0;
    std::uint64_t zip64_end_record = 0;  // ZIP64 archives only
    std::uint64_t zip64_locator = 0;
};

// An archive of `entries` in order, after `prefix` (data in front, as self-extracting archives
// carry; offsets are then relative to the archive's start, as such archives have them). A ZIP64
// archive has every size and offset of its central records in their ZIP64 extra fields, and
// ZIP64 end records, as archives beyond 4 GiB or 65,535 entries have them.
ZipMade MakeZip(const std::vector<ZipMakerEntry>& entries, const std::string& prefix = "",
                bool zip64 = false);
