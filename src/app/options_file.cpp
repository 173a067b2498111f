#include "app/options_file.h"

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "archive/save_command.h"
#include "base/file_io.h"

namespace {

constexpr std::string_view kTimeLimitKey = "time-limit=";

std::string_view Trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == text.npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The text of the file at `path`, up to kOptionsReadBytes; empty when it cannot be read.
std::string Head(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    std::string text(kOptionsReadBytes, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(file.bad() ? 0 : static_cast<std::size_t>(file.gcount()));
    return text;
}

// The lines of `text`, without their line feeds; a last line without one counts.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end == text.npos ? text.size() : end + 1);
    }
    return lines;
}

bool IsTimeLimitLine(std::string_view line) { return Trimmed(line).starts_with(kTimeLimitKey); }

}  // namespace

std::optional<std::chrono::seconds> ParseKeptTimeLimit(std::string_view text) {
    std::optional<std::string_view> value;
    for (const std::string_view line : Lines(text)) {
        if (IsTimeLimitLine(line)) value = Trimmed(Trimmed(line).substr(kTimeLimitKey.size()));
    }
    if (!value) return std::nullopt;
    return ParseTimeLimit(*value);
}

std::chrono::seconds ReadKeptTimeLimit(const std::filesystem::path& path) {
    return ParseKeptTimeLimit(Head(path)).value_or(kDefaultSaveTimeLimit);
}

bool WriteKeptTimeLimit(std::chrono::seconds limit, const std::filesystem::path& path) {
    if (limit < std::chrono::seconds(1) || limit > kMostSaveTimeLimit) {
        errno = EINVAL;
        return false;
    }
    // Other lines (options of later versions) stay; every earlier time limit goes.
    std::string text;
    const std::string head = Head(path);
    for (const std::string_view line : Lines(head)) {
        if (!IsTimeLimitLine(line)) (text += line) += '\n';
    }
    text += std::string(kTimeLimitKey) + std::to_string(limit.count()) + '\n';
    return WriteFileAtomically(path, text);
}

std::chrono::seconds RunTimeLimit(const std::optional<std::chrono::seconds>& given,
                                  const std::filesystem::path& path) {
    return given ? *given : ReadKeptTimeLimit(path);
}
