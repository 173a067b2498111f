#include "archive/archive_entries.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "links/file_naming.h"

namespace {

constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kZip64EndOfDirectory = 0x06064b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::size_t kEndOfDirectorySize = 22;
constexpr std::size_t kLongestComment = 0xFFFF;

std::uint64_t Little(const std::vector<char>& bytes, std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

bool ReadAt(std::ifstream& file, std::uint64_t offset, std::size_t size, std::vector<char>& out) {
    out.resize(size);
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(out.data(), static_cast<std::streamsize>(size));
    return static_cast<std::size_t>(file.gcount()) == size;
}

}  // namespace

std::optional<std::unordered_set<std::string>> ReadArchiveEntryNames(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return std::unordered_set<std::string>();
    const std::uint64_t file_size = std::filesystem::file_size(path, error);
    if (error || file_size < kEndOfDirectorySize) return std::nullopt;
    std::ifstream file(path, std::ios::binary);

    // The end record lies in the last bytes, before a comment of at most 64 KiB.
    const std::uint64_t tail_size =
        std::min<std::uint64_t>(file_size, kEndOfDirectorySize + kLongestComment);
    std::vector<char> tail;
    if (!ReadAt(file, file_size - tail_size, tail_size, tail)) return std::nullopt;
    std::size_t end = tail.size() - kEndOfDirectorySize + 1;
    do {
        --end;
    } while (end > 0 && Little(tail, end, 4) != kEndOfDirectory);
    if (Little(tail, end, 4) != kEndOfDirectory) return std::nullopt;
    std::uint64_t count = Little(tail, end + 10, 2);
    std::uint64_t directory_size = Little(tail, end + 12, 4);
    std::uint64_t directory_offset = Little(tail, end + 16, 4);

    const std::uint64_t end_offset = file_size - tail_size + end;
    if (end_offset >= 20) {
        std::vector<char> locator;
        if (ReadAt(file, end_offset - 20, 20, locator) && Little(locator, 0, 4) == kZip64Locator) {
            std::vector<char> zip64;
            if (!ReadAt(file, Little(locator, 8, 8), 56, zip64) ||
                Little(zip64, 0, 4) != kZip64EndOfDirectory) {
                return std::nullopt;
            }
            count = Little(zip64, 32, 8);
            directory_size = Little(zip64, 40, 8);
            directory_offset = Little(zip64, 48, 8);
        }
    }
    if (directory_offset + directory_size > file_size) return std::nullopt;

    std::vector<char> directory;
    if (!ReadAt(file, directory_offset, directory_size, directory)) return std::nullopt;
    std::unordered_set<std::string> names;
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (at + 46 > directory.size() || Little(directory, at, 4) != kDirectoryEntry) {
            return std::nullopt;
        }
        const std::size_t name_length = Little(directory, at + 28, 2);
        const std::size_t record_size =
            46 + name_length + Little(directory, at + 30, 2) + Little(directory, at + 32, 2);
        if (at + record_size > directory.size()) return std::nullopt;
        names.insert(LowerCase(std::string_view(directory.data() + at + 46, name_length)));
        at += record_size;
    }
    return names;
}
