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
    return ParseKeptTimeLimit(Contents(path)).value_or(kDefaultSaveTimeLimit);
}

bool WriteKeptTimeLimit(std::chrono::seconds limit, const std::filesystem::path& path) {
    if (limit < std::chrono::seconds(1) || limit > kMostSaveTimeLimit) {
        errno = EINVAL;
        return false;
    }
    // Other lines (options of later versions) stay; every earlier time limit goes.
    std::string text;
    const std::string head = Contents(path);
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
