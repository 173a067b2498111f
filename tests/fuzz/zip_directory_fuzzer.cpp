// Reads arbitrary bytes as a ZIP archive through the one central-directory reader, as the viewer,
// the index and the ZIP library do. Whatever the bytes: no crash, no allocation beyond the input's
// size, and what is read holds together: every entry lies before the directory, the directory
// within the file, an entry read whole has the size its record says, and the library's stricter
// layout, when it takes the archive, lists the same names.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/unique_fd.h"
#include "dz_ez32/zip_entry_data.h"
#include "dz_ez32/zip_layout.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Small enough that a claimed size cannot make a run slow; large enough for every seed.
constexpr std::uint64_t kLargestEntry = std::uint64_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const UniqueFd fd(::memfd_create("zip_directory_fuzzer", MFD_CLOEXEC));
    if (!fd.valid() || !WriteExactly(fd.get(), data, size, 0)) std::abort();

    const Result<ZipCentralDirectory> read = ReadZipCentralDirectory(fd.get(), size);
    if (read.ok()) {
        const ZipCentralDirectory& directory = read.value();
        const ZipDirectoryPlace& place = directory.place;
        Check(place.start <= size && place.size <= size - place.start);
        Check(place.front_data <= place.start);
        Check(directory.entries.size() == place.entries);
        for (const ZipCentralEntry& entry : directory.entries) {
            Check(entry.location.local_header_offset <= place.start);
            const Result<std::string> bytes =
                ReadZipEntry(fd.get(), size, entry.location, kLargestEntry);
            if (bytes.ok()) Check(bytes.value().size() == entry.location.size);
        }
    } else {
        Check(read.status().code() == kZipDamaged || read.status().code() == kZipUnreadable);
    }

    const std::optional<ArchiveLayout> layout = ReadArchiveLayout(fd.get());
    if (layout) {
        Check(read.ok() && read.value().place.front_data == 0);
        Check(layout->names.size() == read.value().entries.size());
        for (std::size_t i = 0; i < layout->names.size(); ++i) {
            Check(layout->names[i] == read.value().entries[i].name);
        }
        // Completing the end records never changes what the archive holds.
        if (AddZip64EndRecordsIfNeeded(fd.get())) {
            const std::optional<ArchiveLayout> again = ReadArchiveLayout(fd.get());
            Check(again.has_value() && again->names == layout->names);
        }
    }
    return 0;
}
