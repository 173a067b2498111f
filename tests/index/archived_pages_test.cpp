/*
 * Tests three readers of saved archives, each working on files made in a scoped temporary folder.
 * PlaceOfArchive derives a folder, subfolder and period from an archive's path alone.
 * ReadContentsEntries collects a title and URL for each archive entry from the contents files of a
 * folder. ReadArchivedPages reads the pages out of one archive, and the last test runs a writer
 * thread holding the folder's lock against it, so the reader must wait for the lock before judging
 * the archive.
 */
#include "index/archived_pages.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "testsupport/file_bytes.h"
#include "testsupport/scoped_temp_dir.h"
#include "testsupport/zip_readers.h"

namespace fs = std::filesystem;

namespace {

// The name before the underscore is the subfolder, and the digits after it give the period: six
// for daily, four for monthly, two for annual, none for permanent. When the archive sits in a
// folder of that name in any case (Papers for PAPERS), folder is the path above it; under Other it
// is the archive's own folder. Any other shape (no underscore, five digits, a letter among the
// digits) gives kOther and an empty subfolder.
TEST(PlaceOfArchiveTest, ReadsFolderSubfolderAndPeriodFromThePath) {
    struct Case {
        std::string path;
        ArchivePlace place;
    };
    const Case cases[] = {
        {"/a/Daily archive/Internet/INTERNET_261213.ZIP",
         {"/a/Daily archive/", "INTERNET", ArchivePeriod::kDaily}},
        {"/a/tree/Papers/PAPERS_2612.zip", {"/a/tree/", "PAPERS", ArchivePeriod::kMonthly}},
        {"/a/tree/Papers/PAPERS_26.ZIP", {"/a/tree/", "PAPERS", ArchivePeriod::kAnnual}},
        {"/a/tree/Papers/PAPERS_.ZIP", {"/a/tree/", "PAPERS", ArchivePeriod::kPermanent}},
        {"/a/tree/_261213.ZIP", {"/a/tree/", "", ArchivePeriod::kDaily}},
        {"/a/tree/Other/NEWS_2612.ZIP", {"/a/tree/Other/", "NEWS", ArchivePeriod::kMonthly}},
        {"/a/tree/Chosen name.ZIP", {"/a/tree/", "", ArchivePeriod::kOther}},
        {"/a/tree/NEWS_12345.ZIP", {"/a/tree/", "", ArchivePeriod::kOther}},
        {"/a/tree/NEWS_26a2.ZIP", {"/a/tree/", "", ArchivePeriod::kOther}},
    };
    // Names the failing path in the test output, since every case shares the same three checks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ArchivePlace place = PlaceOfArchive(c.path);
        EXPECT_EQ(place.folder, c.place.folder);
        EXPECT_EQ(place.subfolder, c.place.subfolder);
        EXPECT_EQ(place.period, c.place.period);
    }
}

// Only files whose names end in "contents.txt", in any case, are read, so notes.txt adds nothing.
// Keys are the archive and entry names upper-cased (old_05.zip to OLD_05.ZIP, d.HTM to D.HTM). The
// title is everything between the entry and the URL, inner runs of blanks kept, and it may be
// empty. Both CRLF and LF line ends are taken, and a line of another shape is skipped.
TEST(ReadContentsEntriesTest, ReadsTitleAndUrlOfEveryEntryOfEveryContentsFile) {
    const ScopedTempDir temp;
    WriteFileBytes(temp.path() / "INTERNET_Contents.txt",
                   "\r\nINTERNET_261213.ZIP   INTERNET   a.htm   A title   https://a.example/\r\n"
                   "\r\nINTERNET_261213.ZIP   INTERNET   b.htm   Spaced   out   title   "
                   "https://b.example/\r\n"
                   "\r\nINTERNET_261213.ZIP   INTERNET   c.htm      https://c.example/\r\n"
                   "a line of another shape\r\n");
    WriteFileBytes(temp.path() / "old_contents.TXT",
                   "\nold_05.zip   OLD   d.HTM   Old page   http://d.example/\n");
    WriteFileBytes(temp.path() / "notes.txt", "X_01.ZIP   X   e.htm   Not read   http://e/\n");
    ContentsEntries entries;
    ReadContentsEntries(temp.path().string(), entries);
    const ContentsEntries expected = {
        {{"INTERNET_261213.ZIP", "A.HTM"}, {"A title", "https://a.example/"}},
        {{"INTERNET_261213.ZIP", "B.HTM"}, {"Spaced   out   title", "https://b.example/"}},
        {{"INTERNET_261213.ZIP", "C.HTM"}, {"", "https://c.example/"}},
        {{"OLD_05.ZIP", "D.HTM"}, {"Old page", "http://d.example/"}},
    };
    // Checking the count first makes a row from notes.txt or from the odd line fail the test,
    // which the lookups below alone would miss.
    ASSERT_EQ(entries.size(), expected.size());
    for (const auto& [key, description] : expected) {
        SCOPED_TRACE(key.second);
        ASSERT_TRUE(entries.contains(key));
        EXPECT_EQ(entries.at(key).title, description.title);
        EXPECT_EQ(entries.at(key).url, description.url);
    }
}

TEST(ReadArchivedPagesTest, WaitsWhileASaveIntoTheFolderIsUnderWay) {
    const ScopedTempDir temp;
    const fs::path archive = temp.path() / "NEWS_.ZIP";
    // The archive is made by a separate python3 process with its zipfile module; its output is
    // shown if it exits with a nonzero code.
    const ProcessResult made =
        RunProcess({"python3", "-c",
                    "import sys, zipfile\n"
                    "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                    "    z.writestr('page.htm', '<title>T</title><p>' + 'word ' * 2000 + '</p>')\n",
                    archive.string()});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    const std::string whole = ReadFileBytes(archive);

    // A save holds the folder's lock while the archive is half-written.
    const int lock =
        ::open((temp.path() / ".Dz_Ez32.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    // The lock is taken before the half archive is written, so the reader finds the lock already
    // held when it starts.
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    WriteFileBytes(archive, whole.substr(0, whole.size() / 2));
    // After 300 ms the thread writes the whole archive and only then releases the lock, so a
    // reader that waits for the lock sees a complete file.
    std::thread save([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        WriteFileBytes(archive, whole);
        ::flock(lock, LOCK_UN);
    });
    const Result<std::vector<IndexedPage>> pages = ReadArchivedPages(archive.string(), {});
    // Joined before any assertion can return, because the thread uses lock and whole by reference.
    save.join();
    ::close(lock);
    ASSERT_TRUE(pages.ok()) << pages.status().message();
    ASSERT_EQ(pages.value().size(), 1u);
    EXPECT_EQ(pages.value()[0].title, "T");
    EXPECT_EQ(pages.value()[0].period, ArchivePeriod::kPermanent);
    // Two thousand copies of "word " make 10000 bytes; the trailing blank is dropped, leaving
    // 9999.
    EXPECT_EQ(pages.value()[0].text.size(), 2000u * 5 - 1);

    // Half an archive with nobody writing it is damaged.
    WriteFileBytes(archive, whole.substr(0, whole.size() / 2));
    // The same half file with the lock free must be reported as damaged rather than waited on.
    const Result<std::vector<IndexedPage>> damaged = ReadArchivedPages(archive.string(), {});
    ASSERT_FALSE(damaged.ok());
    EXPECT_NE(damaged.status().message().find("cannot be read as a ZIP archive"), std::string::npos)
        << damaged.status().message();
}

}  // namespace
