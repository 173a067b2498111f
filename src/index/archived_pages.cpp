#include "index/archived_pages.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "base/unicode.h"
#include "base/unique_fd.h"
#include "dz_ez32/zip_entry_data.h"
#include "dz_ez32/zip_layout.h"
#include "index/visible_text.h"
#include "links/caseless.h"

namespace fs = std::filesystem;

namespace {

// A page entry bigger than this is no page a person saved; it is not read into memory.
constexpr std::uint64_t kLargestPageEntry = 512ull << 20;

// The ZIP library's lock beside the archives of a folder, held by every save while it appends.
constexpr const char* kZipLibraryLock = ".Dz_Ez32.lock";
// How long a reader waits for a save into the same folder to finish.
constexpr std::chrono::seconds kLongestSaveWait{60};

// A shared hold on the ZIP library's lock of an archive's folder: while it is held no save
// appends to an archive there, so the reader never sees a central directory half-written. A folder
// without the lock file has never been written by the library; nothing is held then.
class SharedArchiveLock {
  public:
    explicit SharedArchiveLock(const fs::path& folder)
        : fd_(::open((folder / kZipLibraryLock).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)) {}

    // False when a save still held the folder after kLongestSaveWait.
    bool Wait() {
        if (!fd_.valid()) return true;
        const auto give_up = std::chrono::steady_clock::now() + kLongestSaveWait;
        while (::flock(fd_.get(), LOCK_SH | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) return true;
            if (std::chrono::steady_clock::now() >= give_up) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

  private:
    UniqueFd fd_;
};

// Frames nest; a saved page never nests them this deep, a crafted archive might.
constexpr int kDeepestFrame = 16;

bool AllDigits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool IsPageFileName(std::string_view name) {
    return EndsWithCaseless(name, ".HTM") || EndsWithCaseless(name, ".HTML");
}

struct EntryInfo {
    ZipEntryLocation location;
    std::string saved;  // "YYYY-MM-DD HH:MM:SS"
};

// The entry's MS-DOS date and time as "YYYY-MM-DD HH:MM:SS", each field as recorded.
std::string SavedAt(const ZipCentralEntry& entry) {
    char saved[32];
    std::snprintf(saved, sizeof saved, "%04u-%02u-%02u %02u:%02u:%02u",
                  ((entry.dos_date >> 9) & 0x7fu) + 1980, (entry.dos_date >> 5) & 0xfu,
                  entry.dos_date & 0x1fu, (entry.dos_time >> 11) & 0x1fu,
                  (entry.dos_time >> 5) & 0x3fu, 2 * (entry.dos_time & 0x1fu));
    return saved;
}

// An archive open for reading, with its central directory read once.
class ArchiveReader {
  public:
    ArchiveReader() = default;
    static Result<ArchiveReader> Open(const std::string& path) {
        const Status not_zip(-1, "cannot be read as a ZIP archive (damaged or not a ZIP file)");
        ArchiveReader reader;
        reader.fd_ = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat info {};
        if (!reader.fd_.valid() || ::fstat(reader.fd_.get(), &info) != 0 ||
            !S_ISREG(info.st_mode)) {
            return not_zip;
        }
        reader.file_size_ = static_cast<std::uint64_t>(info.st_size);
        const Result<ZipDirectoryPlace> place =
            LocateZipCentralDirectory(reader.fd_.get(), reader.file_size_);
        if (!place.ok()) return not_zip;
        Result<ZipCentralDirectory> directory =
            ReadZipCentralRecords(reader.fd_.get(), place.value());
        if (!directory.ok()) return Status(kGeneralFailure, "has a damaged central directory");
        ZipCentralDirectory read = std::move(directory).value();
        for (ZipCentralEntry& entry : read.entries) {
            // Of equal names, the first is the one read.
            reader.order_.push_back(entry.name);
            reader.entries_.try_emplace(std::move(entry.name), EntryInfo{.location = entry.location,
                                                                         .saved = SavedAt(entry)});
        }
        return reader;
    }

    const std::vector<std::string>& Names() const { return order_; }
    const EntryInfo* Info(const std::string& name) const {
        const auto found = entries_.find(name);
        return found == entries_.end() ? nullptr : &found->second;
    }

    // The entry's bytes, checked against its CRC.
    Result<std::string> Read(const std::string& name) {
        const EntryInfo* info = Info(name);
        if (info == nullptr) return Status(kGeneralFailure, "has no entry " + name);
        if (info->location.size > kLargestPageEntry) {
            return Status(kGeneralFailure, "holds a page file " + name + " too big to index");
        }
        Result<std::string> bytes =
            ReadZipEntry(fd_.get(), file_size_, info->location, kLargestPageEntry);
        if (!bytes.ok()) return Status(kGeneralFailure, "has a damaged entry " + name);
        return bytes;
    }

  private:
    UniqueFd fd_;
    std::uint64_t file_size_ = 0;
    std::vector<std::string> order_;
    std::unordered_map<std::string, EntryInfo> entries_;
};

// The archive's entry that `source` (a frame's source in the page file `page_entry`) names, or
// nothing for a source outside the archive or not a page file of it.
std::optional<std::string> FrameEntry(const std::string& page_entry, std::string_view source,
                                      const ArchiveReader& reader) {
    source = source.substr(0, source.find_first_of("?#"));
    if (source.empty() || source.starts_with('/') || source.find(':') != source.npos) {
        return std::nullopt;
    }
    const std::size_t slash = page_entry.rfind('/');
    std::vector<std::string_view> parts;
    const std::string joined =
        (slash == page_entry.npos ? std::string() : page_entry.substr(0, slash + 1)) +
        std::string(source);
    std::string_view rest = joined;
    while (!rest.empty()) {
        const std::size_t end = rest.find('/');
        const std::string_view part = rest.substr(0, end);
        rest = end == rest.npos ? std::string_view() : rest.substr(end + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string entry;
    for (const std::string_view part : parts) {
        if (!entry.empty()) entry += '/';
        entry += part;
    }
    if (!IsPageFileName(entry) || reader.Info(entry) == nullptr) return std::nullopt;
    return entry;
}

// Appends the visible text of the frames of the page file `entry` (already read as `markup`),
// depth first in document order. `visited` keeps a frame from being read twice.
Status AppendFrameText(ArchiveReader& reader, const std::string& entry, const PageMarkup& markup,
                       int depth, std::set<std::string>& visited, std::string& text) {
    if (depth >= kDeepestFrame) return Status();
    for (const std::string& source : markup.frame_sources) {
        const std::optional<std::string> frame = FrameEntry(entry, source, reader);
        if (!frame || !visited.insert(*frame).second) continue;
        Result<std::string> bytes = reader.Read(*frame);
        if (!bytes.ok()) return bytes.status();
        const PageMarkup frame_markup = ReadPageMarkup(bytes.value());
        if (!frame_markup.text.empty()) {
            if (!text.empty()) text += ' ';
            text += frame_markup.text;
        }
        if (Status status = AppendFrameText(reader, *frame, frame_markup, depth + 1, visited, text);
            !status.ok()) {
            return status;
        }
    }
    return Status();
}

// The contents entry's fields: archive name, subfolder, page file, then the description, which
// is the title and the URL; three spaces part each. Nothing for a line of another shape.
std::optional<std::pair<std::pair<std::string, std::string>, ContentsDescription>> ParseEntry(
    std::string_view line) {
    constexpr std::string_view kGap = "   ";
    const std::size_t archive_end = line.find(kGap);
    if (archive_end == line.npos || archive_end == 0) return std::nullopt;
    const std::size_t leaf_end = line.find(kGap, archive_end + kGap.size());
    if (leaf_end == line.npos) return std::nullopt;
    const std::size_t page_end = line.find(kGap, leaf_end + kGap.size());
    if (page_end == line.npos) return std::nullopt;
    const std::size_t page_start = leaf_end + kGap.size();
    const std::string_view description = line.substr(page_end + kGap.size());
    // A URL holds no spaces; a title may.
    const std::size_t url_start = description.rfind(kGap);
    ContentsDescription found;
    if (url_start == description.npos) {
        found.title = std::string(description);
    } else {
        found.title = std::string(description.substr(0, url_start));
        found.url = std::string(description.substr(url_start + kGap.size()));
    }
    return std::make_pair(std::make_pair(UpperCase(line.substr(0, archive_end)),
                                         UpperCase(line.substr(page_start, page_end - page_start))),
                          std::move(found));
}

}  // namespace

ArchivePlace PlaceOfArchive(const std::string& archive_path) {
    const fs::path path(archive_path);
    const fs::path own_folder = path.parent_path();
    const auto with_slash = [](const fs::path& folder) {
        std::string text = folder.string();
        if (!text.ends_with('/')) text += '/';
        return text;
    };
    ArchivePlace place{
        .folder = with_slash(own_folder), .subfolder = "", .period = ArchivePeriod::kOther};
    const std::string name = path.filename().string();
    if (!EndsWithCaseless(name, ".ZIP")) return place;
    const std::string_view stem = std::string_view(name).substr(0, name.size() - 4);
    const std::size_t underscore = stem.rfind('_');
    if (underscore == stem.npos) return place;
    const std::string_view stamp = stem.substr(underscore + 1);
    if (!AllDigits(stamp)) return place;
    switch (stamp.size()) {
        case 6:
            place.period = ArchivePeriod::kDaily;
            break;
        case 4:
            place.period = ArchivePeriod::kMonthly;
            break;
        case 2:
            place.period = ArchivePeriod::kAnnual;
            break;
        case 0:
            place.period = ArchivePeriod::kPermanent;
            break;
        default:
            return place;
    }
    place.subfolder = std::string(stem.substr(0, underscore));
    if (!place.subfolder.empty() &&
        UpperCase(own_folder.filename().string()) == UpperCase(place.subfolder) &&
        own_folder.has_parent_path() && own_folder.parent_path() != own_folder) {
        place.folder = with_slash(own_folder.parent_path());
    }
    return place;
}

void ReadContentsEntries(const std::string& folder, ContentsEntries& entries) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!EndsWithCaseless(name, "_CONTENTS.TXT") || !it->is_regular_file(error)) continue;
        std::ifstream file(it->path(), std::ios::binary);
        std::string line;
        while (std::getline(file, line)) {
            if (line.ends_with('\r')) line.pop_back();
            if (auto entry = ParseEntry(line)) entries[entry->first] = std::move(entry->second);
        }
    }
}

Result<std::vector<IndexedPage>> ReadArchivedPages(const std::string& archive_path,
                                                   const ContentsEntries& contents,
                                                   const std::string& only_entry) {
    const auto failed = [&archive_path](const Status& status) {
        return Status(status.code(), "The archive " + archive_path + " " + status.message());
    };
    // The lock is held only while the central directory is read: a save appends from the old
    // directory on, so the entries it listed stay as they are, and a long read of a big archive
    // never keeps a save waiting.
    Result<ArchiveReader> opened = [&]() -> Result<ArchiveReader> {
        SharedArchiveLock lock(fs::path(archive_path).parent_path());
        if (!lock.Wait())
            return Status(kGeneralFailure, "is being written by a save that does not end");
        return ArchiveReader::Open(archive_path);
    }();
    if (!opened.ok()) return failed(opened.status());
    ArchiveReader reader = std::move(opened).value();
    const ArchivePlace place = PlaceOfArchive(archive_path);
    const std::string archive_name = UpperCase(fs::path(archive_path).filename().string());

    std::vector<IndexedPage> pages;
    for (const std::string& entry : reader.Names()) {
        if (entry.find('/') != entry.npos || !IsPageFileName(entry)) continue;
        if (!only_entry.empty() && entry != only_entry) continue;
        Result<std::string> bytes = reader.Read(entry);
        if (!bytes.ok()) return failed(bytes.status());
        const PageMarkup markup = ReadPageMarkup(bytes.value());
        IndexedPage page{.archive_path = archive_path,
                         .entry_name = entry,
                         .title = markup.title,
                         .url = "",
                         .folder = place.folder,
                         .subfolder = place.subfolder,
                         .period = place.period,
                         .saved = reader.Info(entry)->saved,
                         .text = markup.text};
        std::set<std::string> visited{entry};
        if (Status status = AppendFrameText(reader, entry, markup, 0, visited, page.text);
            !status.ok()) {
            return failed(status);
        }
        if (const auto described = contents.find({archive_name, UpperCase(entry)});
            described != contents.end()) {
            page.title = described->second.title;
            page.url = described->second.url;
        }
        pages.push_back(std::move(page));
    }
    if (!only_entry.empty() && pages.empty()) {
        return failed(Status(kGeneralFailure, "has no page file " + only_entry));
    }
    return pages;
}
