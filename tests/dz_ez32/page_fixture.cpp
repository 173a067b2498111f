/*
 * Builds test inputs on disk and drives one library run over them. WritePage lays out a page and
 * its resource folder through WriteFiles, filling the resources with IncompressibleBytes.
 * AddFolder opens a library handle, sets the add options, runs it and releases the handle on every
 * path. ReadBytes reads the results back for comparison.
 */
#include "page_fixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "dz_ez32/dz_ez32.h"

namespace fs = std::filesystem;

void WriteFiles(const fs::path& folder,
                const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [name, content] : files) {
        const fs::path path = folder / name;
        fs::create_directories(path.parent_path());
        // Binary mode keeps the page's "\r\n" exactly as written.
        std::ofstream(path, std::ios::binary) << content;
    }
}

std::string IncompressibleBytes(std::size_t size, unsigned seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    // Each 64-bit draw fills up to 8 bytes, lowest byte first. For size 10 the second draw
    // supplies only bytes 8 and 9.
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t word = random();
        for (std::size_t k = 0; k < 8 && i + k < size; ++k) {
            bytes[i + k] = static_cast<char>((word >> (8 * k)) & 0xff);
        }
    }
    return bytes;
}

std::vector<std::string> WritePage(const fs::path& folder, const std::string& name, int resources,
                                   std::size_t resource_size, unsigned seed) {
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> names = {name + ".htm", name + "_files/"};
    files.emplace_back(name + ".htm", "<html><body><img src=\"" + name + "_files/r0.bin\">" +
                                          std::string(2000, 'x') + "</body></html>\r\n");
    for (int i = 0; i < resources; ++i) {
        const std::string resource = name + "_files/r" + std::to_string(i) + ".bin";
        // Seeds seed * 1000 + i give each resource its own stream, e.g. seed 2 and i = 3 give
        // 2003.
        files.emplace_back(resource, IncompressibleBytes(resource_size, seed * 1000 + i));
    }
    std::vector<std::string> resource_names;
    for (int i = 0; i < resources; ++i) {
        resource_names.push_back(name + "_files/r" + std::to_string(i) + ".bin");
    }
    // Sorted as strings, so with 12 resources r10 and r11 come before r2.
    std::sort(resource_names.begin(), resource_names.end());
    names.insert(names.end(), resource_names.begin(), resource_names.end());
    WriteFiles(folder, files);
    return names;
}

int AddFolder(const fs::path& archive, const fs::path& folder, int level) {
    const int handle = dzipstart();
    if (handle < 0) return DZ_E_TOO_MANY;
    const std::string spec = "\"" + (folder / "*.*").string() + "\"";
    int result = DZ_E_OPTION;
    // The chain stops at the first setter that fails, leaving DZ_E_OPTION. A negative level skips
    // the level option.
    if (setzipvalue(handle, DZ_OPTION_ACTION, DZ_ACTION_ADD) == 0 &&
        setzipstring(handle, DZ_OPTION_ARCHIVE, archive.c_str()) == 0 &&
        setzipvalue(handle, DZ_OPTION_RECURSE, 1) == 0 &&
        setzipstring(handle, DZ_OPTION_SOURCE_PATTERN, spec.c_str()) == 0 &&
        setzipvalue(handle, DZ_OPTION_RELATIVE_NAMES, 1) == 0 &&
        setzipvalue(handle, DZ_OPTION_FLAGS, DZ_FLAG_FOLDER_ENTRIES) == 0 &&
        (level < 0 || setzipvalue(handle, DZ_OPTION_LEVEL, level) == 0)) {
        result = dzipeasy(handle);
    }
    // Reached after a failed setup too, so the handle is never left open.
    dzipend(handle);
    return result;
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file leaves the stream failed, which yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
