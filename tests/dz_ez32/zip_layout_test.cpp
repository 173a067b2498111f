// The one central-directory reader: every form of archive it reads, the stricter view of the
// archives this library appends to, and hostile end records and directories refused with a reason.

#include "dz_ez32/zip_layout.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "dz_ez32/zip_entry_data.h"
#include "testsupport/file_bytes.h"
#include "testsupport/scoped_temp_dir.h"
#include "viewer/zip_maker.h"

namespace fs = std::filesystem;

namespace {

// The first entry is deflated and the second stored. The stored data is built with an explicit
// length of 16, so its embedded NUL does not end it.
const std::vector<ZipMakerEntry> kEntries = {
    {"Page.htm", "<html><body>" + std::string(3000, 'w') + "</body></html>", true},
    {"Page_files/a.png", std::string("\x89PNG\r\n\x1a\n\0 bytes", 16), false},
};

// Writes fields least significant byte first, as ZIP stores them. Put32 and Put64 are each built
// from two halves, and bits above each width are dropped.
void Put16(std::string& bytes, std::uint64_t at, std::uint32_t value) {
    bytes[at] = static_cast<char>(value & 0xff);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xff);
}
void Put32(std::string& bytes, std::uint64_t at, std::uint32_t value) {
    Put16(bytes, at, value & 0xffff);
    Put16(bytes, at + 2, value >> 16);
}
void Put64(std::string& bytes, std::uint64_t at, std::uint64_t value) {
    Put32(bytes, at, static_cast<std::uint32_t>(value & 0xffffffffu));
    Put32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}

// A file holding `bytes`, open for reading.
class ArchiveFile {
  public:
    // folder_ is declared before path_, so the temporary folder exists before path_ is built from
    // it.
    explicit ArchiveFile(const std::string& bytes) : path_(folder_.path() / "a.zip") {
        WriteFileBytes(path_, bytes);
        fd_ = UniqueFd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
        size_ = bytes.size();
    }
    int fd() const { return fd_.get(); }
    std::uint64_t size() const { return size_; }

  private:
    ScopedTempDir folder_;
    fs::path path_;
    UniqueFd fd_;
    std::uint64_t size_ = 0;
};

TEST(ZipCentralDirectoryTest, ReadsPlainZip64AndSelfExtractingArchives) {
    struct Case {
        const char* what;
        std::string prefix;
        bool zip64;
    } cases[] = {
        {"plain", "", false},
        {"ZIP64", "", true},
        {"data in front", std::string(333, 'S'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ZipMade made = MakeZip(kEntries, c.prefix, c.zip64);
        const ArchiveFile file(made.bytes);

        const Result<ZipCentralDirectory> read = ReadZipCentralDirectory(file.fd(), file.size());
        ASSERT_TRUE(read.ok()) << read.status().message();
        const ZipCentralDirectory& directory = read.value();
        // Offsets are absolute in the file, so with 333 bytes in front the directory start
        // includes them, and front_data reports 333.
        EXPECT_EQ(directory.place.start, made.central_directory);
        EXPECT_EQ(directory.place.front_data, c.prefix.size());
        EXPECT_EQ(directory.place.entries, kEntries.size());
        EXPECT_TRUE(directory.place.end_records_agree);
        EXPECT_FALSE(directory.trailing_bytes);
        ASSERT_EQ(directory.entries.size(), kEntries.size());
        for (std::size_t i = 0; i < kEntries.size(); ++i) {
            const ZipCentralEntry& entry = directory.entries[i];
            EXPECT_EQ(entry.name, kEntries[i].name);
            EXPECT_EQ(entry.location.local_header_offset, made.local_headers[i]);
            EXPECT_EQ(entry.location.size, kEntries[i].data.size());
            EXPECT_EQ(entry.location.method, kEntries[i].deflate ? 8 : 0);
            // MakeZip stamps every entry with the same DOS date and time.
            EXPECT_EQ(entry.dos_date, 0x5a21);
            EXPECT_EQ(entry.dos_time, 0x6c2f);
            const Result<std::string> data =
                ReadZipEntry(file.fd(), file.size(), entry.location, 1 << 20);
            ASSERT_TRUE(data.ok()) << data.status().message();
            EXPECT_EQ(data.value(), kEntries[i].data);
        }

        // The library appends only where nothing lies in front of the archive.
        const std::optional<ArchiveLayout> layout = ReadArchiveLayout(file.fd());
        // A layout comes back only when no bytes precede the archive.
        ASSERT_EQ(layout.has_value(), c.prefix.empty());
        if (layout) {
            EXPECT_EQ(layout->file_size, made.bytes.size());
            EXPECT_EQ(layout->central_dir_start, made.central_directory);
            EXPECT_EQ(layout->entry_count, kEntries.size());
            EXPECT_EQ(layout->names, (std::vector<std::string>{"Page.htm", "Page_files/a.png"}));
        }
    }
}

// Readers take these archives; the library does not append to them, as its append would lose
// or misplace what lies where it writes.
TEST(ZipCentralDirectoryTest, TheLibraryAppendsOnlyToArchivesWrittenInOnePiece) {
    // Each change rewrites one field: the end record's count for this disk at +8, the ZIP64
    // record's disk number at +16, or the locator's disk at +4; the last case adds bytes instead.
    struct Case {
        const char* what;
        std::function<void(ZipMade&)> change;
        bool agree;
        bool trailing;
    } cases[] = {
        {"this disk's count differs from the total",
         [](ZipMade& z) { Put16(z.bytes, z.end_record + 8, 1); }, false, false},
        {"ZIP64 record of another disk",
         [](ZipMade& z) { Put32(z.bytes, z.zip64_end_record + 16, 3); }, false, false},
        {"ZIP64 locator of another disk",
         [](ZipMade& z) { Put32(z.bytes, z.zip64_locator + 4, 2); }, false, false},
        {"bytes after the last record",
         [](ZipMade& z) {
             // Four bytes more in the directory; the ZIP64 records moved up by as much.
             z.bytes.insert(z.zip64_end_record, "junk");
             // Inserting four bytes at the ZIP64 record moves it and the locator up by 4. The
             // record's directory-size field, once at +40, now sits at +44 and grows by 4. The
             // locator's record offset, once at +8, moves to +12 and points 4 bytes further.
             Put64(z.bytes, z.zip64_end_record + 4 + 40,
                   z.zip64_end_record - z.central_directory + 4);
             Put64(z.bytes, z.zip64_locator + 4 + 8, z.zip64_end_record + 4);
         },
         true, true},
    };
    // Each altered archive still reads with both entries, but its flags show it was not written in
    // one piece, and ReadArchiveLayout refuses it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZipMade made = MakeZip(kEntries, "", /*zip64=*/true);
        c.change(made);
        const ArchiveFile file(made.bytes);
        const Result<ZipCentralDirectory> read = ReadZipCentralDirectory(file.fd(), file.size());
        ASSERT_TRUE(read.ok()) << read.status().message();
        EXPECT_EQ(read.value().entries.size(), kEntries.size());
        EXPECT_EQ(read.value().place.end_records_agree, c.agree);
        EXPECT_EQ(read.value().trailing_bytes, c.trailing);
        EXPECT_FALSE(ReadArchiveLayout(file.fd()).has_value());
    }
}

// Each case is refused with kZipDamaged and its reason, by the readers and by the library alike;
// none may crash or allocate what its counts claim.
TEST(ZipCentralDirectoryTest, HostileEndRecordsAndDirectoriesAreRefusedWithAReason) {
    // 2^62, far beyond any count or size this small file can hold.
    constexpr std::uint64_t kHuge = std::uint64_t{1} << 62;
    // In the ZIP64 record the counts sit at +24 and +32, the directory size at +40 and its offset
    // at +48. The other damage cuts the file at the end record, sets its disk number at +4 to 1,
    // or sets the first record's name length at +28 to 0xffff. It can also make the second
    // record's signature differ in its lowest byte, set the locator's record offset to all ones,
    // or erase everything before the locator so its record has no room.
    struct Case {
        const char* what;
        bool zip64;
        std::function<void(ZipMade&)> damage;
        const char* reason;
    } cases[] = {
        {"no end record", false, [](ZipMade& z) { z.bytes.resize(z.end_record); },
         "no end of central directory record"},
        {"several disks", false, [](ZipMade& z) { Put16(z.bytes, z.end_record + 4, 1); },
         "spans several disks"},
        {"count beyond the directory", false,
         [](ZipMade& z) {
             // Both counts say 65520 entries, which at 46 bytes or more per central record would
             // need about 3 MB of directory.
             Put16(z.bytes, z.end_record + 8, 0xfff0);
             Put16(z.bytes, z.end_record + 10, 0xfff0);
         },
         "entry count beyond the directory"},
        {"ZIP64 count of 2^62 entries", true,
         [&](ZipMade& z) {
             // 2^62 entries times the 46-byte minimum is more than 2^64, so a product taken in 64
             // bits would wrap; the refusal must still name the count.
             Put64(z.bytes, z.zip64_end_record + 24, kHuge);
             Put64(z.bytes, z.zip64_end_record + 32, kHuge);
         },
         "entry count beyond the directory"},
        {"ZIP64 directory larger than the file", true,
         [&](ZipMade& z) { Put64(z.bytes, z.zip64_end_record + 40, kHuge); },
         "central directory larger than the file"},
        {"ZIP64 directory offset beyond itself", true,
         [&](ZipMade& z) { Put64(z.bytes, z.zip64_end_record + 48, kHuge); },
         "central directory out of place"},
        {"ZIP64 record beyond its locator", true,
         [&](ZipMade& z) { Put64(z.bytes, z.zip64_locator + 8, ~std::uint64_t{0}); },
         "bad ZIP64 end record"},
        {"ZIP64 locator with no room for its record", true,
         [](ZipMade& z) { z.bytes.erase(0, z.zip64_locator); }, "bad ZIP64 end record"},
        {"ZIP64 extra field missing", true,
         [](ZipMade& z) {
             // A central record has 46 fixed bytes before its name, so the extra field begins
             // right after "Page.htm". Its id is at +0 and its data length at +2.
             const std::uint64_t extra = z.central_directory + 46 + kEntries[0].name.size();
             Put16(z.bytes, extra, 0x5455);  // another field's id
         },
         "bad ZIP64 extra field"},
        {"ZIP64 extra field too short", true,
         [](ZipMade& z) {
             const std::uint64_t extra = z.central_directory + 46 + kEntries[0].name.size();
             // Only the length changes and the ZIP64 id stays, so the refusal must come from the
             // length alone.
             Put16(z.bytes, extra + 2, 12);
         },
         "bad ZIP64 extra field"},
        {"record's name beyond the directory", false,
         [](ZipMade& z) { Put16(z.bytes, z.central_directory + 28, 0xffff); },
         "central directory cut short"},
        {"bad record signature", false,
         [](ZipMade& z) { Put32(z.bytes, z.central_directory + 46 + 8, 0x02014b51); },
         "bad central directory record"},
        {"entry beyond the directory", true,
         [](ZipMade& z) {
             const std::uint64_t extra = z.central_directory + 46 + kEntries[0].name.size();
             // Past the field's 4-byte header, +16 is the third 8-byte value. Setting it to 2^62
             // puts the entry's offset beyond where the directory starts.
             Put64(z.bytes, extra + 4 + 16, kHuge);
         },
         "entry beyond the central directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZipMade made = MakeZip(kEntries, "", c.zip64);
        c.damage(made);
        const ArchiveFile file(made.bytes);
        const Result<ZipCentralDirectory> read = ReadZipCentralDirectory(file.fd(), file.size());
        // Each refusal carries kZipDamaged and the fixed "damaged ZIP archive: " prefix before the
        // case's reason, and the layout reader must refuse the same bytes.
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.status().code(), kZipDamaged);
        EXPECT_EQ(read.status().message(), std::string("damaged ZIP archive: ") + c.reason);
        EXPECT_FALSE(ReadArchiveLayout(file.fd()).has_value());
    }
}

}  // namespace
