// Entries read in place from ZIP archives: sound archives, damaged ones, and archives that change
// between reads.

#include "viewer/zip_entry_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "testsupport/file_bytes.h"
#include "testsupport/scoped_temp_dir.h"
#include "viewer/zip_maker.h"

namespace fs = std::filesystem;

namespace {

const std::string kPage = "<html><body>" + std::string(2000, 'x') + "</body></html>";
const std::string kImage =
    "\x89PNG\r\n\x1a\n binary \0 bytes"
    "and more";

// A deflated page and a stored image whose name has a folder and a space; the damage offsets below
// rely on these names being 8 and 18 bytes long.
std::vector<ZipMakerEntry> SoundEntries() {
    return {{"Page.htm", kPage, true}, {"Page_files/a b.png", kImage, false}};
}

// Both entries of SoundEntries() read from `archive` as they were written.
void ExpectSoundEntries(ZipArchiveCache& cache, const fs::path& archive) {
    const Result<std::string> page = cache.ReadEntry(archive, "Page.htm");
    ASSERT_TRUE(page.ok()) << page.status().message();
    EXPECT_EQ(page.value(), kPage);
    const Result<std::string> image = cache.ReadEntry(archive, "Page_files/a b.png");
    ASSERT_TRUE(image.ok()) << image.status().message();
    EXPECT_EQ(image.value(), kImage);
}

// A fresh cache for each call, with attempts set to 1, so nothing kept from an earlier read can
// serve this one.
Result<std::string> ReadOnce(const fs::path& archive, const std::string& name) {
    ZipArchiveCache cache(ZipArchiveCache::Options{.attempts = 1});
    return cache.ReadEntry(archive, name);
}

TEST(ZipEntryReaderTest, ReadsStoredAndDeflatedEntriesByName) {
    const ScopedTempDir folder;
    struct Case {
        const char* what;
        std::string prefix;
    } cases[] = {{"plain archive", ""}, {"archive with data in front", std::string(777, 'S')}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const fs::path archive = folder.path() / "a.zip";
        WriteFileBytes(archive, MakeZip(SoundEntries(), test.prefix).bytes);
        ZipArchiveCache cache;
        ExpectSoundEntries(cache, archive);
        // Names match exactly: another letter case misses, and a folder prefix of an entry is not
        // an entry.
        EXPECT_EQ(cache.ReadEntry(archive, "page.htm").status().code(), kZipNoSuchEntry);
        EXPECT_EQ(cache.ReadEntry(archive, "Page_files").status().code(), kZipNoSuchEntry);
        EXPECT_TRUE(cache.HasEntry(archive, "Page.htm").value());
        EXPECT_FALSE(cache.HasEntry(archive, "Other.htm").value());
    }
}

// Each case damages a sound archive of a deflated page and a stored image in one place.
TEST(ZipEntryReaderTest, DamagedArchivesAreReportedNeverMisread) {
    const ScopedTempDir folder;
    using Damage = std::function<void(ZipMade&)>;
    // Writes little-endian values in place over existing bytes, the byte order of every ZIP field.
    const auto put16 = [](std::string& bytes, std::uint64_t at, unsigned value) {
        bytes[at] = static_cast<char>(value & 0xff);
        bytes[at + 1] = static_cast<char>(value >> 8);
    };
    const auto put32 = [&](std::string& bytes, std::uint64_t at, std::uint32_t value) {
        put16(bytes, at, value & 0xffff);
        put16(bytes, at + 2, value >> 16);
    };
    // Offsets follow MakeZip's layout: a local header is 30 bytes plus the name, so the page's
    // deflated data starts at 38 and the image's stored data at 30 + 18 = 48. In a central record
    // the flags sit at 8, the method at 10, the compressed size at 20, the uncompressed size at 24
    // and the local header offset at 42; in the end record the entry counts sit at 8 and 10 and
    // the directory offset at 16.
    struct Case {
        const char* what;
        Damage damage;
        const char* entry;
        std::int32_t code;
    } cases[] = {
        {"empty file", [](ZipMade& z) { z.bytes.clear(); }, "Page.htm", kZipDamaged},
        {"not a ZIP at all", [](ZipMade& z) { z.bytes = std::string(5000, 'q'); }, "Page.htm",
         kZipDamaged},
        {"end record cut off", [](ZipMade& z) { z.bytes.resize(z.bytes.size() - 5); }, "Page.htm",
         kZipDamaged},
        {"cut in the middle", [](ZipMade& z) { z.bytes.erase(z.bytes.size() / 2, 40); }, "Page.htm",
         kZipDamaged},
        {"flipped byte of deflated data",
         [](ZipMade& z) { z.bytes[z.local_headers[0] + 38 + 2] ^= 0x55; }, "Page.htm", kZipDamaged},
        {"flipped byte of stored data (CRC)",
         [](ZipMade& z) { z.bytes[z.local_headers[1] + 30 + 18 + 3] ^= 1; }, "Page_files/a b.png",
         kZipDamaged},
        {"local header signature",
         [&](ZipMade& z) { put32(z.bytes, z.local_headers[1], 0x12345678); }, "Page_files/a b.png",
         kZipDamaged},
        {"central record signature", [&](ZipMade& z) { put32(z.bytes, z.central_directory, 0); },
         "Page.htm", kZipDamaged},
        {"more entries than the directory holds",
         [&](ZipMade& z) {
             // Both entry counts claim 9 records where the directory holds only 2.
             put16(z.bytes, z.end_record + 8, 9);
             put16(z.bytes, z.end_record + 10, 9);
         },
         "Page.htm", kZipDamaged},
        {"directory offset beyond itself",
         [&](ZipMade& z) { put32(z.bytes, z.end_record + 16, 0x7fffffff); }, "Page.htm",
         kZipDamaged},
        {"stored size beyond the file",
         [&](ZipMade& z) {
             // The first central record is 46 fixed bytes plus the 8-byte name Page.htm with no
             // extra field, hence the 54; both sizes are then set to 0x8000, 32,768 bytes.
             const std::uint64_t second = z.central_directory + 46 + 8;  // second record
             put32(z.bytes, second + 20, 0x8000);
             put32(z.bytes, second + 24, 0x8000);
         },
         "Page_files/a b.png", kZipDamaged},
        {"entry offset beyond the directory",
         [&](ZipMade& z) { put32(z.bytes, z.central_directory + 42, 0x00ffffff); }, "Page.htm",
         kZipDamaged},
        {"unknown compression method",
         [&](ZipMade& z) { put16(z.bytes, z.central_directory + 10, 12); }, "Page.htm",
         kZipDamaged},
        {"encrypted entry", [&](ZipMade& z) { put16(z.bytes, z.central_directory + 8, 1); },
         "Page.htm", kZipDamaged},
        {"deflated size larger than written",
         [&](ZipMade& z) { put32(z.bytes, z.central_directory + 24, kPage.size() + 1); },
         "Page.htm", kZipDamaged},
        {"deflated size smaller than written",
         [&](ZipMade& z) { put32(z.bytes, z.central_directory + 24, kPage.size() - 1); },
         "Page.htm", kZipDamaged},
        {"entry larger than the reader hands out",
         [&](ZipMade& z) { put32(z.bytes, z.central_directory + 24, 0xfffffff0u); }, "Page.htm",
         kZipTooLarge},
    };
    // Every case starts from a freshly made archive and a cache with one attempt and a 1 << 20
    // (1,048,576) byte entry limit, which is why the last case's 0xfffffff0 size yields
    // kZipTooLarge rather than kZipDamaged.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        ZipMade made = MakeZip(SoundEntries());
        test.damage(made);
        const fs::path archive = folder.path() / "damaged.zip";
        WriteFileBytes(archive, made.bytes);
        ZipArchiveCache cache(ZipArchiveCache::Options{.max_entry_size = 1 << 20, .attempts = 1});
        const Result<std::string> read = cache.ReadEntry(archive, test.entry);
        EXPECT_FALSE(read.ok()) << "read " << read.value().size() << " bytes";
        EXPECT_EQ(read.status().code(), test.code) << read.status().message();
        // Damage is only reported: the archive stays as it was.
        EXPECT_EQ(ReadFileBytes(archive), made.bytes);
    }
}

// directory_reads counts how often a central directory was parsed: five reads of an unchanged
// archive parse it once, and rewriting the file makes the next read parse it again and find the
// new entry.
TEST(ZipEntryReaderTest, KeepsTheDirectoryWhileTheArchiveIsUnchanged) {
    const ScopedTempDir folder;
    const fs::path archive = folder.path() / "kept.zip";
    std::vector<ZipMakerEntry> entries = SoundEntries();
    WriteFileBytes(archive, MakeZip(entries).bytes);
    ZipArchiveCache cache;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(cache.ReadEntry(archive, "Page.htm").ok());
    EXPECT_EQ(cache.directory_reads(), 1u);

    // A save appends a page: the directory is read again and names it.
    entries.push_back({"Later.htm", "<p>later</p>", true});
    WriteFileBytes(archive, MakeZip(entries).bytes);
    const Result<std::string> later = cache.ReadEntry(archive, "Later.htm");
    ASSERT_TRUE(later.ok()) << later.status().message();
    EXPECT_EQ(later.value(), "<p>later</p>");
    EXPECT_EQ(cache.directory_reads(), 2u);
}

TEST(ZipEntryReaderTest, TheKeptDirectoryServesWhileASaveOverwritesTheDirectory) {
    const ScopedTempDir folder;
    const fs::path archive = folder.path() / "growing.zip";
    const ZipMade before = MakeZip(SoundEntries());
    WriteFileBytes(archive, before.bytes);
    ZipArchiveCache cache(ZipArchiveCache::Options{.attempts = 3});
    ASSERT_TRUE(cache.ReadEntry(archive, "Page.htm").ok());
    // Half-way through an append: the new entry's data over the old directory, no end record.
    WriteFileBytes(archive,
                   before.bytes.substr(0, before.central_directory) + std::string(5000, 'N'));
    // The truncated file keeps every byte before the old central directory, so both entries lie at
    // the offsets the kept directory recorded.
    ExpectSoundEntries(cache, archive);
    // The entry being written is not there yet; nothing is read from the torn part.
    EXPECT_FALSE(cache.ReadEntry(archive, "Later.htm").ok());
    // Without a kept directory the torn archive is reported, not misread.
    ZipArchiveCache cold(ZipArchiveCache::Options{.attempts = 3});
    EXPECT_EQ(cold.ReadEntry(archive, "Page.htm").status().code(), kZipDamaged);
}

TEST(ZipEntryReaderTest, OnlyTheMostRecentDirectoriesAreKept) {
    const ScopedTempDir folder;
    // With two kept, reading a, b and c parses three directories; c is then served from what is
    // kept, while a, dropped when c was added, is parsed again for a count of 4.
    ZipArchiveCache cache(ZipArchiveCache::Options{.kept_directories = 2});
    for (const char* name : {"a.zip", "b.zip", "c.zip"}) {
        WriteFileBytes(folder.path() / name, MakeZip(SoundEntries()).bytes);
        ASSERT_TRUE(cache.ReadEntry(folder.path() / name, "Page.htm").ok());
    }
    ASSERT_TRUE(cache.ReadEntry(folder.path() / "c.zip", "Page.htm").ok());
    EXPECT_EQ(cache.directory_reads(), 3u);
    ASSERT_TRUE(cache.ReadEntry(folder.path() / "a.zip", "Page.htm").ok());  // dropped before
    EXPECT_EQ(cache.directory_reads(), 4u);
}

// A symbolic link to a sound archive, a directory named like an archive and a missing path all
// give kZipUnreadable, so the link is refused, not followed.
TEST(ZipEntryReaderTest, ALinkIsNotFollowedNorAFolderRead) {
    const ScopedTempDir folder;
    WriteFileBytes(folder.path() / "real.zip", MakeZip(SoundEntries()).bytes);
    fs::create_symlink(folder.path() / "real.zip", folder.path() / "link.zip");
    fs::create_directory(folder.path() / "folder.zip");
    for (const char* name : {"link.zip", "folder.zip", "missing.zip"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadOnce(folder.path() / name, "Page.htm").status().code(), kZipUnreadable);
    }
}

// The same name twice, first stored and then deflated; the read returns the later record's data.
TEST(ZipEntryReaderTest, TheLastOfEqualNamesWins) {
    const ScopedTempDir folder;
    const fs::path archive = folder.path() / "twice.zip";
    WriteFileBytes(archive,
                   MakeZip({{"Page.htm", "first", false}, {"Page.htm", "second", true}}).bytes);
    const Result<std::string> page = ReadOnce(archive, "Page.htm");
    ASSERT_TRUE(page.ok()) << page.status().message();
    EXPECT_EQ(page.value(), "second");
}

}  // namespace
