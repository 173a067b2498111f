#pragma once

// Reads one entry's bytes where the central directory (dz_ez32/zip_layout.h) says it lies,
// without unpacking anything to disk.

#include <cstdint>
#include <string>

#include "base/status.h"
#include "dz_ez32/zip_layout.h"

// Reads the entry at `location` (stored or deflated) and checks its size and CRC. kZipTooLarge
// for an entry beyond `max_size` bytes, kZipDamaged when it cannot be read as its record says.
Result<std::string> ReadZipEntry(int fd, std::uint64_t file_size, const ZipEntryLocation& location,
                                 std::uint64_t max_size);
