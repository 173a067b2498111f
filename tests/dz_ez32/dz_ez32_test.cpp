// The ZIP library through its C interface, in this process: what it stores, what it refuses, and
// that independent readers accept every archive it writes.

#include "dz_ez32/dz_ez32.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "page_fixture.h"
#include "testsupport/file_bytes.h"
#include "testsupport/scoped_temp_dir.h"
#include "testsupport/zip_readers.h"

// The crash tests' kill hook lives in dz_ez32_testing.h: a program that includes the public
// header cannot name it.
#ifdef DZ_OPTION_TEST_KILL_AT
#error "dz_ez32.h declares the crash tests' kill hook"
#endif

namespace fs = std::filesystem;

namespace {

// Each test works in its own ScopedTempDir; page folders sit directly in it and the archive in a
// separate "archives" folder, where the journal and lock file appear.
class DzEz32Test : public testing::Test {
  protected:
    fs::path Folder(const std::string& name) {
        const fs::path folder = temp_.path() / name;
        fs::create_directories(folder);
        return folder;
    }
    fs::path archive() const { return temp_.path() / "archives" / "INTERNET_.ZIP"; }
    void SetUp() override { fs::create_directories(temp_.path() / "archives"); }

    ScopedTempDir temp_;
};

// One add with explicit options; -1 in level or lock_wait leaves that option unset.
struct AddOptions {
    // Cases fill this by aggregate initialization in field order, so {archive, spec, 1, 1, 0, 0}
    // means with subfolders, relative names, no flags and level 0.
    std::string archive;
    std::string spec;
    int recurse = 1;
    int relative = 1;
    int flags = DZ_FLAG_FOLDER_ENTRIES;
    int level = -1;
    int lock_wait = -1;
};

// Option failures are EXPECTs, not ASSERTs, so the run still happens and its result is returned;
// the handle is ended either way.
int Add(const AddOptions& run) {
    const int handle = dzipstart();
    EXPECT_GE(handle, 0);
    EXPECT_EQ(setzipvalue(handle, DZ_OPTION_ACTION, DZ_ACTION_ADD), 0);
    EXPECT_EQ(setzipstring(handle, DZ_OPTION_ARCHIVE, run.archive.c_str()), 0);
    EXPECT_EQ(setzipstring(handle, DZ_OPTION_SOURCE_PATTERN, run.spec.c_str()), 0);
    EXPECT_EQ(setzipvalue(handle, DZ_OPTION_RECURSE, run.recurse), 0);
    EXPECT_EQ(setzipvalue(handle, DZ_OPTION_RELATIVE_NAMES, run.relative), 0);
    EXPECT_EQ(setzipvalue(handle, DZ_OPTION_FLAGS, run.flags), 0);
    if (run.level >= 0) {
        EXPECT_EQ(setzipvalue(handle, DZ_OPTION_LEVEL, run.level), 0);
    }
    if (run.lock_wait >= 0) {
        EXPECT_EQ(setzipvalue(handle, DZ_OPTION_LOCK_WAIT, run.lock_wait), 0);
    }
    const int result = dzipeasy(handle);
    EXPECT_EQ(dzipend(handle), DZ_OK);
    return result;
}

TEST_F(DzEz32Test, StoresAPageUnderRelativeNamesThatEveryReaderAccepts) {
    const fs::path work = Folder("TEMP");
    WriteFiles(work, {{"Page.htm", "<html>" + std::string(5000, 'a') + "</html>"},
                      {"Page_files/style.css", std::string(3000, 'b')},
                      {"Page_files/photo.JPG", IncompressibleBytes(4000, 1)},
                      {"Page_files/font.woff2", IncompressibleBytes(100, 2)},
                      {"Page_files/Ärger über €.css", "body{}"},
                      {"Page_files/empty/.keep", ""},
                      {"README", "no dot in this name"}});

    ASSERT_EQ(AddFolder(archive(), work), DZ_OK);

    // Nine entries come from seven files: the two extra ones are the folder entries Page_files/
    // and Page_files/empty/ that DZ_FLAG_FOLDER_ENTRIES adds.
    const ReaderVerdict verdict = CheckWithReaders(archive(), 9);
    ASSERT_TRUE(verdict.ok) << verdict.failures;
    // Read as ZIP method and flag values: the JPG, woff2 and folder entries are stored (0), the
    // rest deflated (8), and only the non-ASCII name carries the UTF-8 flag 0x800. Each folder
    // lists its files in byte order, then its subfolders.
    const std::vector<ArchiveEntry> expected = {
        {"Page.htm", 8, 0},
        {"README", 8, 0},
        {"Page_files/", 0, 0},
        {"Page_files/font.woff2", 0, 0},
        {"Page_files/photo.JPG", 0, 0},
        {"Page_files/style.css", 8, 0},
        {"Page_files/Ärger über €.css", 8, 0x800},
        {"Page_files/empty/", 0, 0},
        {"Page_files/empty/.keep", 8, 0},
    };
    EXPECT_EQ(verdict.entries, expected);
    // A finished save removes its journal but leaves the lock file in the archive's folder.
    EXPECT_FALSE(fs::exists(archive().parent_path() / ".INTERNET_.ZIP.Dz_Ez32-journal"));
    EXPECT_TRUE(fs::exists(archive().parent_path() / ".Dz_Ez32.lock"));
}

TEST_F(DzEz32Test, SecondSaveAppendsInPlaceAndKeepsTheFirst) {
    const fs::path first = Folder("first");
    const fs::path second = Folder("second");
    const auto first_names = WritePage(first, "one", 3, 20000, 1);
    const auto second_names = WritePage(second, "two", 2, 20000, 2);
    ASSERT_EQ(AddFolder(archive(), first), DZ_OK);
    const std::string before = ReadBytes(archive());

    ASSERT_EQ(AddFolder(archive(), second), DZ_OK);

    // Every entry of the first save is still where it was: only its central directory moved.
    const std::string after = ReadBytes(archive());
    ASSERT_GT(after.size(), before.size());
    // The test reads the classic end record as the last 22 bytes, which holds only while the
    // archive has no comment.
    const auto* end_record =
        reinterpret_cast<const unsigned char*>(before.data()) + before.size() - 22;
    // Bytes 16 to 19, little-endian, hold the central directory's offset, so first_entries is the
    // length of all the first save's entry data, which the append must leave byte for byte.
    const std::size_t first_entries =
        end_record[16] | (end_record[17] << 8) | (end_record[18] << 16) | (end_record[19] << 24);
    // With more than 60,000 bytes of entries, the compared prefix is real page data, not a
    // near-empty archive.
    ASSERT_GT(first_entries, 60000u);
    EXPECT_EQ(after.compare(0, first_entries, before, 0, first_entries), 0);
    const ReaderVerdict verdict = CheckWithReaders(archive());
    ASSERT_TRUE(verdict.ok) << verdict.failures;
    std::vector<std::string> expected = first_names;
    expected.insert(expected.end(), second_names.begin(), second_names.end());
    EXPECT_EQ(EntryNames(verdict.entries), expected);
}

TEST_F(DzEz32Test, RefusesNamesTheArchiveHoldsIgnoringCaseAndChangesNothing) {
    const fs::path first = Folder("first");
    WriteFiles(first, {{"page.htm", "one"}, {"page_files/Ä.png", "png"}});
    ASSERT_EQ(AddFolder(archive(), first), DZ_OK);
    const std::string before = ReadBytes(archive());

    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
    };
    // The non-ASCII case must match Ä with ä, not only ASCII letters, and its one clashing name
    // keeps new.htm out as well.
    const Case cases[] = {
        {"same name", {{"page.htm", "two"}}},
        {"other case", {{"PAGE.HTM", "two"}}},
        {"non-ASCII other case", {{"new.htm", "x"}, {"PAGE_FILES/ä.PNG", "x"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path work = Folder(std::string("work ") + c.what);
        WriteFiles(work, c.files);
        EXPECT_EQ(AddFolder(archive(), work), DZ_E_DUPLICATE);
        // A refusal writes nothing: the archive is byte for byte what the first save left.
        EXPECT_EQ(ReadBytes(archive()), before);
    }
    // A folder entry the archive holds is not an error: its new files go in beside the old ones.
    const fs::path more = Folder("more");
    WriteFiles(more, {{"page_files/b.css", "b"}});
    EXPECT_EQ(AddFolder(archive(), more), DZ_OK);
    // Four entries: page.htm, the folder entry page_files/, page_files/Ä.png and the new
    // page_files/b.css.
    const ReaderVerdict verdict = CheckWithReaders(archive(), 4);
    EXPECT_TRUE(verdict.ok) << verdict.failures;
}

TEST_F(DzEz32Test, RefusesTwoNewNamesThatDifferOnlyInCase) {
    const fs::path work = Folder("TEMP");
    WriteFiles(work, {{"a.htm", "1"}, {"A.htm", "2"}});
    // The two names are checked against each other before the archive is created, so the refused
    // first save leaves no file.
    EXPECT_EQ(AddFolder(archive(), work), DZ_E_DUPLICATE);
    EXPECT_FALSE(fs::exists(archive()));
}

TEST_F(DzEz32Test, LeavesAFileThatIsNotAZipArchiveUntouched) {
    const fs::path work = Folder("TEMP");
    WriteFiles(work, {{"page.htm", "page"}});
    ASSERT_EQ(AddFolder(temp_.path() / "good.zip", work), DZ_OK);
    const std::string good = ReadBytes(temp_.path() / "good.zip");

    struct Case {
        const char* what;
        std::string bytes;
    };
    // Each case is a file at the archive path that a save must leave exactly as it is, even a ZIP
    // whose shape is only slightly off.
    const Case cases[] = {
        {"empty file", ""},
        {"text", "These are my notes, not an archive.\n"},
        {"ZIP cut short", good.substr(0, good.size() - 10)},
        {"ZIP with bytes after its end", good + "trailing"},
        {"end record only, central directory missing", good.substr(good.size() - 22)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFiles(archive().parent_path(), {{"INTERNET_.ZIP", c.bytes}});
        EXPECT_EQ(AddFolder(archive(), work), DZ_E_NOT_ZIP);
        EXPECT_EQ(ReadBytes(archive()), c.bytes);
    }
    // A folder at the archive path is refused in the same way.
    fs::remove(archive());
    fs::create_directory(archive());
    EXPECT_EQ(AddFolder(archive(), work), DZ_E_NOT_ZIP);
}

TEST_F(DzEz32Test, PatternsRecursionAndNameModes) {
    const fs::path work = Folder("TEMP");
    WriteFiles(work, {{"page.htm", "p"}, {"NOTES", "n"}, {"sub/deep.htm", "d"}});
    struct Case {
        const char* what;
        AddOptions run;
        std::vector<std::string> names;
    };
    const std::string abs = work.relative_path().string();  // the folder without its leading "/"
    // Names come out with root files in byte order (NOTES before page.htm), then subfolders; the
    // spec may be quoted, flags 0 drops the sub/ entry, and *.HTM matches the .htm files.
    const Case cases[] = {
        {"every name, with subfolders",
         {"", "\"" + (work / "*.*").string() + "\""},
         {"NOTES", "page.htm", "sub/", "sub/deep.htm"}},
        {"no subfolders, no quotes", {"", (work / "*.*").string(), 0}, {"NOTES", "page.htm"}},
        {"pattern without regard to case",
         {"", (work / "*.HTM").string(), 1, 1, 0},
         {"page.htm", "sub/deep.htm"}},
        {"absolute names", {"", (work / "*.htm").string(), 0, 0, 0}, {abs + "/page.htm"}},
    };
    int n = 0;
    // Each case is copied so that its archive path, one file per case, can be filled in.
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        c.run.archive = (temp_.path() / ("case" + std::to_string(n++) + ".zip")).string();
        ASSERT_EQ(Add(c.run), DZ_OK);
        const ReaderVerdict verdict = CheckWithReaders(c.run.archive);
        EXPECT_TRUE(verdict.ok) << verdict.failures;
        EXPECT_EQ(EntryNames(verdict.entries), c.names);
    }
}

// The archive sits inside the folder it packs, so its lock file .Dz_Ez32.lock lands there too;
// neither may appear as an entry.
TEST_F(DzEz32Test, NeverPacksTheArchiveOrItsLockIntoItself) {
    const fs::path work = Folder("TEMP");
    WriteFiles(work, {{"page.htm", "p"}});
    const fs::path inside = work / "SELF.ZIP";
    ASSERT_EQ(AddFolder(inside, work), DZ_OK);
    WriteFiles(work, {{"second.htm", "s"}});
    ASSERT_EQ(AddFolder(inside, work), DZ_E_DUPLICATE);  // page.htm is already there
    fs::remove(work / "page.htm");
    // With page.htm gone from the folder, the save adds only second.htm; SELF.ZIP and the lock are
    // still skipped.
    ASSERT_EQ(AddFolder(inside, work), DZ_OK);
    const ReaderVerdict verdict = CheckWithReaders(inside.string());
    ASSERT_TRUE(verdict.ok) << verdict.failures;
    EXPECT_EQ(EntryNames(verdict.entries), (std::vector<std::string>{"page.htm", "second.htm"}));
}

TEST_F(DzEz32Test, AnArchiveReachedThroughALinkIsLockedInItsRealFolder) {
    const fs::path first = Folder("first");
    const fs::path second = Folder("second");
    WriteFiles(first, {{"one.htm", "1"}});
    WriteFiles(second, {{"two.htm", "2"}});
    ASSERT_EQ(AddFolder(archive(), first), DZ_OK);
    const fs::path elsewhere = Folder("elsewhere");
    fs::create_symlink(archive(), elsewhere / "LINKED.ZIP");

    ASSERT_EQ(AddFolder(elsewhere / "LINKED.ZIP", second), DZ_OK);

    // One archive, one lock: a save through the link waits for a save through the real path.
    EXPECT_TRUE(fs::is_symlink(elsewhere / "LINKED.ZIP"));
    // The lock is taken in the real archive's folder: none is created beside the link, and the
    // link itself is not replaced by a file.
    EXPECT_FALSE(fs::exists(elsewhere / ".Dz_Ez32.lock"));
    const ReaderVerdict verdict = CheckWithReaders(archive().string());
    ASSERT_TRUE(verdict.ok) << verdict.failures;
    EXPECT_EQ(EntryNames(verdict.entries), (std::vector<std::string>{"one.htm", "two.htm"}));
}

TEST_F(DzEz32Test, LevelZeroStoresEverything) {
    const fs::path work = Folder("TEMP");
    WriteFiles(work, {{"page.htm", std::string(10000, 'x')}});
    // Flags 0 and level 0: 10,000 compressible bytes still go in stored, with method 0.
    ASSERT_EQ(Add({archive().string(), (work / "*.*").string(), 1, 1, 0, 0}), DZ_OK);
    const ReaderVerdict verdict = CheckWithReaders(archive());
    ASSERT_TRUE(verdict.ok) << verdict.failures;
    EXPECT_EQ(verdict.entries, (std::vector<ArchiveEntry>{{"page.htm", 0, 0}}));
}

TEST_F(DzEz32Test, ReportsWhatItCannotDoAndCreatesNothing) {
    const fs::path work = Folder("TEMP");
    const fs::path empty = Folder("EMPTY");
    WriteFiles(work, {{"page.htm", "p"}});
    struct Case {
        const char* what;
        AddOptions run;
        int result;
    };
    // Each case fails before anything is written, with a code that tells the causes apart; a
    // folder holding no files counts as no files, folder entries aside.
    const Case cases[] = {
        {"nothing matches", {archive().string(), (work / "*.gif").string()}, DZ_E_NO_FILES},
        {"only an empty folder", {archive().string(), (empty / "*.*").string()}, DZ_E_NO_FILES},
        {"no such source folder",
         {archive().string(), (temp_.path() / "gone/*.*").string()},
         DZ_E_READ},
        {"no such archive folder",
         {(temp_.path() / "missing/A.ZIP").string(), (work / "*.*").string()},
         DZ_E_FOLDER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Add(c.run), c.result);
        EXPECT_FALSE(fs::exists(c.run.archive));
    }
}

TEST_F(DzEz32Test, AFileThatFailsToReadMidwayUndoesTheWholeSave) {
    // /proc/self/mem looks like a regular file but fails with EIO when read from its start:
    // the save stops after the page file has been written over the old central directory.
    const fs::path first = Folder("first");
    WriteFiles(first, {{"earlier.htm", "earlier"}});
    ASSERT_EQ(AddFolder(archive(), first), DZ_OK);
    const std::string before = ReadBytes(archive());
    const fs::path work = Folder("TEMP");
    WriteFiles(work, {{"a.htm", IncompressibleBytes(200000, 3)}});
    // z.bin sorts after a.htm, so the 200,000 incompressible bytes are written first and the
    // failure comes late in the save.
    fs::create_symlink("/proc/self/mem", work / "z.bin");

    EXPECT_EQ(AddFolder(archive(), work), DZ_E_READ);
    // The undo restores the old bytes and removes the journal; for a new archive, it removes the
    // file.
    EXPECT_EQ(ReadBytes(archive()), before);
    EXPECT_FALSE(fs::exists(archive().parent_path() / ".INTERNET_.ZIP.Dz_Ez32-journal"));

    const fs::path fresh = temp_.path() / "archives" / "NEW.ZIP";
    EXPECT_EQ(AddFolder(fresh, work), DZ_E_READ);
    EXPECT_FALSE(fs::exists(fresh));
}

// The file the run named through dzipfailedfile, read the way a caller does.
std::string FailedFile(int handle) {
    // Asks for the length with a null buffer, then reads into length plus one bytes to leave room
    // for the terminator, and drops that terminator; zero or less means no file was named.
    const int length = dzipfailedfile(handle, nullptr, 0);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    EXPECT_EQ(dzipfailedfile(handle, text.data(), static_cast<int>(text.size())), length);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

TEST_F(DzEz32Test, AFileItCannotLookAtFailsThePackingWithItsName) {
    // A page file whose path is longer than the system allows cannot even be looked at: leaving
    // it out would report a whole page that is not there.
    const fs::path work = Folder("TEMP");
    WriteFiles(work, {{"index.htm", "frames"}});
    const fs::path deep = WriteFileBeyondPathLimit(work);
    // A link to nothing is no file of the page, and stays left out.
    fs::create_symlink(work / "gone.css", work / "dangling.css");

    const int handle = dzipstart();
    ASSERT_GE(handle, 0);
    ASSERT_EQ(setzipvalue(handle, DZ_OPTION_ACTION, DZ_ACTION_ADD), 0);
    ASSERT_EQ(setzipstring(handle, DZ_OPTION_ARCHIVE, archive().c_str()), 0);
    ASSERT_EQ(setzipstring(handle, DZ_OPTION_SOURCE_PATTERN, (work / "*.*").c_str()), 0);
    ASSERT_EQ(setzipvalue(handle, DZ_OPTION_RECURSE, 1), 0);
    ASSERT_EQ(setzipvalue(handle, DZ_OPTION_RELATIVE_NAMES, 1), 0);
    // Before any run, the handle names no file.
    EXPECT_EQ(FailedFile(handle), "");
    EXPECT_EQ(dzipeasy(handle), DZ_E_READ);
    // The text is the path, ": " and the system's message for the error, here ENAMETOOLONG.
    EXPECT_EQ(FailedFile(handle), deep.string() + ": " + std::strerror(ENAMETOOLONG));
    // A buffer too small gets the start of the text, cut and ended.
    char small[5] = "xxxx";
    // A 5-byte buffer gets the first 4 characters and a terminator, while the return value stays
    // the full length of the text.
    EXPECT_EQ(dzipfailedfile(handle, small, sizeof small),
              static_cast<int>(FailedFile(handle).size()));
    EXPECT_EQ(std::string(small), deep.string().substr(0, 4));
    EXPECT_FALSE(fs::exists(archive()));

    // Without the unreadable file the same run succeeds and names nothing.
    fs::remove_all(work / "deep");
    // The same handle runs again with the same options; a successful run clears the named file.
    EXPECT_EQ(dzipeasy(handle), DZ_OK);
    EXPECT_EQ(FailedFile(handle), "");
    EXPECT_EQ(dzipend(handle), DZ_OK);
    // Once the handle is ended, asking for its failed file returns -1.
    EXPECT_EQ(dzipfailedfile(handle, small, sizeof small), -1);
    const ReaderVerdict verdict = CheckWithReaders(archive());
    ASSERT_TRUE(verdict.ok) << verdict.failures;
    EXPECT_EQ(verdict.entries.size(), 1u);
}

TEST_F(DzEz32Test, GivesUpWhenAnotherSaveHoldsTheFolderTooLong) {
    const fs::path work = Folder("TEMP");
    WriteFiles(work, {{"page.htm", "p"}});
    const std::string lock_path = (archive().parent_path() / ".Dz_Ez32.lock").string();
    // flock locks belong to the open file, so this holder blocks the library's own lock even
    // inside the same process.
    const int holder = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // A lock_wait of 1 keeps the wait short; the save returns DZ_E_LOCKED and creates no archive.
    EXPECT_EQ(Add({archive().string(), (work / "*.*").string(), 1, 1, 0, -1, 1}), DZ_E_LOCKED);
    EXPECT_FALSE(fs::exists(archive()));
    ::close(holder);
    // Closing the holder's descriptor releases its lock, and the same save then succeeds.
    EXPECT_EQ(Add({archive().string(), (work / "*.*").string(), 1, 1, 0, -1, 1}), DZ_OK);
}

TEST(DzEz32OptionsTest, TakesOnlyKnownOptionsInRange) {
    struct Case {
        int option;
        int value;
        int result;
    };
    // The ranges the cases pin down: level 0 to 9, recurse 0 or 1, lock wait up to 3600, flags 5
    // taken but 2 refused, and string options or unknown numbers refused through setzipvalue.
    const Case cases[] = {
        {DZ_OPTION_ACTION, DZ_ACTION_ADD, 0},
        {DZ_OPTION_ACTION, 3, -1},
        {DZ_OPTION_RECURSE, 1, 0},
        {DZ_OPTION_RECURSE, 2, -1},
        {DZ_OPTION_RELATIVE_NAMES, 0, 0},
        {DZ_OPTION_LEVEL, 9, 0},
        {DZ_OPTION_LEVEL, 10, -1},
        {DZ_OPTION_LEVEL, -1, -1},
        {DZ_OPTION_FLAGS, 5, 0},
        {DZ_OPTION_FLAGS, 2, -1},
        {DZ_OPTION_LOCK_WAIT, 3601, -1},
        {DZ_OPTION_ARCHIVE, 1, -1},
        {77, 0, -1},
    };
    const int handle = dzipstart();
    ASSERT_GE(handle, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << c.option << " value " << c.value);
        EXPECT_EQ(setzipvalue(handle, c.option, c.value), c.result);
    }
    EXPECT_EQ(setzipstring(handle, DZ_OPTION_LEVEL, "6"), -1);
    EXPECT_EQ(setzipstring(handle, DZ_OPTION_ARCHIVE, nullptr), -1);
    EXPECT_EQ(dzipeasy(handle), DZ_E_OPTION);  // no archive path was taken
    EXPECT_EQ(dzipend(handle), DZ_OK);
    // A second dzipend reports DZ_E_HANDLE, and from then on every call on the old handle fails.
    EXPECT_EQ(dzipend(handle), DZ_E_HANDLE);
    EXPECT_EQ(setzipvalue(handle, DZ_OPTION_RECURSE, 1), -1);
    EXPECT_EQ(dzipeasy(handle), DZ_E_HANDLE);
}

TEST(DzEz32OptionsTest, EveryResultCodeHasAText) {
    // Counts down from 0, so the loop assumes that DZ_E_TOO_MANY is the most negative code and
    // that every code in between has a text.
    for (int code = 0; code >= DZ_E_TOO_MANY; --code) {
        SCOPED_TRACE(code);
        ASSERT_NE(dziperrortext(code), nullptr);
        EXPECT_GT(std::string(dziperrortext(code)).size(), 10u);
    }
    EXPECT_EQ(dziperrortext(1), nullptr);
}

TEST_F(DzEz32Test, ReportsProgressToTheCallbackWithItsCaption) {
    const fs::path work = Folder("TEMP");
    WriteFiles(work, {{"a.htm", "a"}, {"b.htm", "b"}, {"c_files/c.png", "c"}});
    struct Report {
        std::string caption;
        int done;
        int total;
        bool operator==(const Report&) const = default;
    };
    std::vector<Report> reports;
    // The lambda captures nothing, so it can serve as a plain function pointer; the context
    // pointer carries the vector.
    const auto record = [](void* context, const char* caption, int done, int total) {
        static_cast<std::vector<Report>*>(context)->push_back({caption, done, total});
    };
    const int handle = dzipstart();
    ASSERT_EQ(setzipvalue(handle, DZ_OPTION_ACTION, DZ_ACTION_ADD), 0);
    ASSERT_EQ(setzipstring(handle, DZ_OPTION_ARCHIVE, archive().c_str()), 0);
    ASSERT_EQ(setzipstring(handle, DZ_OPTION_SOURCE_PATTERN, (work / "*.*").c_str()), 0);
    ASSERT_EQ(setzipvalue(handle, DZ_OPTION_RECURSE, 1), 0);
    ASSERT_EQ(setzipstring(handle, DZ_OPTION_PROGRESS_CAPTION, "Compress Progress"), 0);
    // Only DZ_FLAG_PROGRESS is set, so no folder entry for c_files/ is made, and the total is the
    // three files.
    ASSERT_EQ(setzipvalue(handle, DZ_OPTION_FLAGS, DZ_FLAG_PROGRESS), 0);
    ASSERT_EQ(setzipprogress(handle, record, &reports), 0);
    ASSERT_EQ(dzipeasy(handle), DZ_OK);
    dzipend(handle);
    // One report comes before the first file with 0 done, then one after each file: four reports
    // for three files.
    const std::vector<Report> expected = {{"Compress Progress", 0, 3},
                                          {"Compress Progress", 1, 3},
                                          {"Compress Progress", 2, 3},
                                          {"Compress Progress", 3, 3}};
    EXPECT_EQ(reports, expected);
}

}  // namespace
