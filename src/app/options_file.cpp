#include "app/options_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "archive/save_command.h"
#include "base/file_io.h"
#include "base/text.h"
#include "base/unique_fd.h"

namespace {

constexpr std::string_view kTimeLimitKey = "time-limit=";
constexpr std::string_view kModernPartsKey = "modern-parts=";

std::string_view Trimmed(std::string_view text) { return Trim(text, " \t\r"); }

// The whole text of the file at `path` (rewriting it must keep every line); empty when it cannot
// be read (a folder in its place, say).
std::string Contents(const std::filesystem::path& path) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return {};
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got == 0) return text;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return {};
        text.append(buffer, static_cast<std::size_t>(got));
    }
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

bool IsLineOf(std::string_view key, std::string_view line) {
    return Trimmed(line).starts_with(key);
}

// The value of the last line of `text` that keeps `key` (which ends in "="), blanks around it
// trimmed; nothing without such a line.
std::optional<std::string_view> KeptValue(std::string_view text, std::string_view key) {
    std::optional<std::string_view> value;
    for (const std::string_view line : Lines(text)) {
        if (IsLineOf(key, line)) value = Trimmed(Trimmed(line).substr(key.size()));
    }
    return value;
}

// Keeps "`key``value`" as the last line of the options file at `path`, instead of every earlier
// line of `key`. Other lines (options of later versions) stay. The file is replaced whole or not
// at all.
bool WriteKeptValue(std::string_view key, std::string_view value,
                    const std::filesystem::path& path) {
    std::string text;
    const std::string head = Contents(path);
    for (const std::string_view line : Lines(head)) {
        if (!IsLineOf(key, line)) (text += line) += '\n';
    }
    ((text += key) += value) += '\n';
    return WriteFileAtomically(path, text);
}

}  // namespace

std::optional<std::chrono::seconds> ParseKeptTimeLimit(std::string_view text) {
    const std::optional<std::string_view> value = KeptValue(text, kTimeLimitKey);
    if (!value) return std::nullopt;
    return ParseTimeLimit(*value);
}

std::chrono::seconds ReadKeptTimeLimit(const std::filesystem::path& path) {
    return ParseKeptTimeLimit(Contents(path)).value_or(kDefaultSaveTimeLimit);
}

bool WriteKeptTimeLimit(std::chrono::seconds limit, const std::filesystem::path& path) {
    if (limit < std::chrono::seconds(1) || limit > kMostSaveTimeLimit) {
        errno = EINVAL;
        return false;
    }
    return WriteKeptValue(kTimeLimitKey, std::to_string(limit.count()), path);
}

std::chrono::seconds RunTimeLimit(const std::optional<std::chrono::seconds>& given,
                                  const std::filesystem::path& path) {
    return given ? *given : ReadKeptTimeLimit(path);
}

std::optional<bool> ParseKeptModernParts(std::string_view text) {
    const std::optional<std::string_view> value = KeptValue(text, kModernPartsKey);
    if (value == "yes") return true;
    if (value == "no") return false;
    return std::nullopt;
}

bool ReadKeptModernParts(const std::filesystem::path& path) {
    return ParseKeptModernParts(Contents(path)).value_or(true);
}

bool WriteKeptModernParts(bool modern_parts, const std::filesystem::path& path) {
    return WriteKeptValue(kModernPartsKey, modern_parts ? "yes" : "no", path);
}

bool RunModernParts(bool classic, const std::filesystem::path& path) {
    return !classic && ReadKeptModernParts(path);
}
