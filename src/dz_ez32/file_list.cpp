/*
 * Expands a folder-and-wildcard source into the entries to add. ParseSourcePattern splits the
 * specification; CollectEntries computes the name prefix and hands off to Collector. Collector's
 * Walk lists each folder, filters names through lstat, stat, the excluded set and MatchesPattern,
 * and appends accepted entries to the caller's vector. Collector holds references to the caller's
 * options, entry list and problem string, and the first failure stops the walk with the problem
 * already filled in.
 */
#include "dz_ez32/file_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/text.h"
#include "base/utf8.h"

namespace fs = std::filesystem;

namespace {

// A "*" records its position and the name index it began at; on a later mismatch matching restarts
// just after that star, with the star absorbing one more character. For pattern "a*c" and name
// "abdc": "a" matches, the star is recorded at index 1, "c" fails against "b" and then "d", each
// failure growing the star's run, then matches the last "c", so the result is true.
bool MatchFrom(std::string_view pattern, std::string_view name) {
    // Iterative wildcard match with one backtrack point for the last "*".
    std::size_t p = 0, n = 0, star = std::string_view::npos, star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_n = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names in one folder, sorted, without "." and "..". False when it cannot be read.
bool ListFolder(const fs::path& folder, std::vector<std::string>& names) {
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return false;
    while (const dirent* item = ::readdir(dir.get())) {
        const std::string_view name = item->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return true;
}

constexpr std::size_t kMaxEntryName = 0xffff;

class Collector {
  public:
    Collector(const CollectOptions& options, std::vector<SourceEntry>& entries,
              std::string& problem)
        : options_(options), entries_(entries), problem_(problem) {}

    CollectResult Walk(const fs::path& folder, const std::string& prefix,
                       const std::string& pattern) {
        std::vector<std::string> names;
        if (!ListFolder(folder, names)) return Unreadable(folder);
        std::vector<std::pair<fs::path, std::string>> subfolders;
        for (const std::string& name : names) {
            const fs::path path = folder / name;
            // lstat comes first so that a link to a folder is seen as a link, not a folder, and is
            // never recursed into.
            struct stat link_info {};
            if (::lstat(path.c_str(), &link_info) != 0) {
                // Only a file deleted since the folder was listed may be left out; any other
                // failure (a path too long, no permission) would silently lose part of the page.
                if (errno == ENOENT) continue;
                return Unreadable(path);
            }
            if (S_ISDIR(link_info.st_mode)) {
                // Subfolders are only queued here and walked after every file of this folder,
                // which puts files before subfolders.
                if (options_.recurse) subfolders.emplace_back(path, prefix + name + "/");
                continue;
            }
            // stat follows links, so a link to a regular file is added under the link's own name
            // with the target's size and time.
            struct stat info {};
            if (::stat(path.c_str(), &info) != 0) {
                // A link to nothing, or to itself, is not a file to add.
                if (errno == ENOENT || errno == ELOOP) continue;
                return Unreadable(path);
            }
            if (!S_ISREG(info.st_mode)) continue;
            // The check is keyed on device and inode, so the archive or lock file is skipped even
            // when it is reached through a link.
            if (options_.excluded.count({info.st_dev, info.st_ino}) != 0) continue;
            if (!MatchesPattern(pattern, name)) continue;
            SourceEntry entry;
            entry.path = path;
            entry.name = prefix + name;
            entry.modified = info.st_mtime;
            entry.size = static_cast<std::uint64_t>(info.st_size);
            if (!Add(std::move(entry))) return CollectResult::kBadName;
        }
        for (const auto& [path, name] : subfolders) {
            if (options_.folder_entries) {
                struct stat info {};
                SourceEntry entry;
                entry.path = path;
                entry.name = name;
                entry.is_folder = true;
                entry.modified = ::stat(path.c_str(), &info) == 0 ? info.st_mtime : 0;
                if (!Add(std::move(entry))) return CollectResult::kBadName;
            }
            const CollectResult result = Walk(path, name, pattern);
            if (result != CollectResult::kOk) return result;
        }
        return CollectResult::kOk;
    }

  private:
    CollectResult Unreadable(const fs::path& path) {
        problem_ = path.string() + ": " + std::strerror(errno);
        return CollectResult::kUnreadable;
    }

    bool Add(SourceEntry entry) {
        // 0xffff is the largest length a 16-bit ZIP name-length field can hold.
        if (entry.name.size() > kMaxEntryName || !IsValidUtf8(entry.name)) {
            problem_ = entry.path.string();
            return false;
        }
        entries_.push_back(std::move(entry));
        return true;
    }

    const CollectOptions& options_;
    std::vector<SourceEntry>& entries_;
    std::string& problem_;
};

}  // namespace

SourcePattern ParseSourcePattern(std::string_view source) {
    if (!source.empty() && source.front() == '"') source.remove_prefix(1);
    if (!source.empty() && source.back() == '"') source.remove_suffix(1);
    const std::size_t slash = source.rfind('/');
    if (slash == std::string_view::npos) return {fs::path("."), std::string(source)};
    SourcePattern result;
    result.folder = slash == 0 ? fs::path("/") : fs::path(std::string(source.substr(0, slash)));
    result.pattern = std::string(source.substr(slash + 1));
    return result;
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
    // "*.*" is the conventional "every file", dotted or not; an empty pattern means the same.
    if (pattern.empty() || pattern == "*.*") return true;
    return MatchFrom(pattern, name);
}

CollectResult CollectEntries(const SourcePattern& source, const CollectOptions& options,
                             std::vector<SourceEntry>& entries, std::string& problem) {
    std::string prefix;
    if (!options.relative_names) {
        // The folder's absolute path without its leading "/", as Info-ZIP stores absolute paths.
        std::error_code error;
        // With working folder /home/u and source folder "docs", the prefix becomes "home/u/docs/".
        // A trailing separator kept by lexically_normal is stripped before one "/" is added, and
        // the root folder gives an empty prefix.
        const fs::path absolute = fs::absolute(source.folder, error).lexically_normal();
        if (error) {
            problem = source.folder.string() + ": " + error.message();
            return CollectResult::kUnreadable;
        }
        prefix = absolute.relative_path().string();
        while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
        if (!prefix.empty()) prefix += '/';
    }
    Collector collector(options, entries, problem);
    return collector.Walk(source.folder, prefix, source.pattern);
}
