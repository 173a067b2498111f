// The ZIP library in processes of its own: killed at each dangerous step and at random moments,
// four processes saving into one archive at once, and archives past the 65,535-entry limit of
// the classic end record.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dz_ez32/dz_ez32.h"
#include "dz_ez32/dz_ez32_testing.h"
#include "page_fixture.h"
#include "testsupport/scoped_temp_dir.h"
#include "testsupport/zip_readers.h"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build runs the same checks over fewer random kills: each run is several times
// slower there, and the steps that matter are all covered by the named-step test.
constexpr int kRandomKills = 12;
#else
// Each round starts one save, kills it, runs a recovery and lists the archive, so this count sets
// most of the random-kill test's run time.
constexpr int kRandomKills = 36;
#endif

// Every test gets its own ScopedTempDir; the archive sits in an "archives" folder apart from the
// page folders, because its journal and lock file are made beside it.
class DzEz32ProcessTest : public testing::Test {
  protected:
    // The archive's folder must exist before the first save: a save into a missing folder fails
    // with DZ_E_FOLDER and creates nothing.
    void SetUp() override { fs::create_directories(archive().parent_path()); }
    fs::path archive() const { return temp_.path() / "archives" / "DEVELOPMENT_.ZIP"; }
    fs::path journal() const {
        // The journal name is a dot, the archive's file name and ".Dz_Ez32-journal", in the
        // archive's folder; tests expect it present right after a kill and gone after a finished
        // recovery or save.
        return archive().parent_path() / ".DEVELOPMENT_.ZIP.Dz_Ez32-journal";
    }
    // The SPEC handed to the driver: every name in the folder, which the driver's recursion
    // setting extends into subfolders.
    std::string Spec(const fs::path& folder) const { return (folder / "*.*").string(); }

    std::vector<std::string> DriverArgs(std::vector<std::string> args) const {
        args.insert(args.begin(), KESTRUNE_DZ_DRIVER);
        return args;
    }
    // Entry names as Info-ZIP lists them; empty when the archive cannot be read.
    std::vector<std::string> ListNames() const {
        const ProcessResult listing = RunProcess({"unzip", "-Z1", archive().string()});
        std::vector<std::string> names;
        if (listing.exit_code != 0) return names;
        std::istringstream lines(listing.output);
        for (std::string line; std::getline(lines, line);) names.push_back(line);
        return names;
    }

    ScopedTempDir temp_;
};

// Appends to the by-value copy; first then second is the order in which a later save's entries
// follow the earlier ones.
std::vector<std::string> Joined(std::vector<std::string> first,
                                const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A driver run that finishes prints its codes and exits 0 or 1; the test requires -1 from
// RunProcess here, taken as the library having killed itself at the named step.
TEST_F(DzEz32ProcessTest, KilledAtEachStepTheNextRunRestoresTheArchiveAsItWas) {
    struct Case {
        const char* what;
        int step;
        bool archive_exists;
    };
    const Case cases[] = {
        {"new archive, after the journal", DZ_KILL_AFTER_JOURNAL, false},
        {"new archive, midway through the entries", DZ_KILL_MIDWAY_ENTRIES, false},
        {"new archive, after the central directory", DZ_KILL_AFTER_CENTRAL_DIR, false},
        {"new archive, after the sync", DZ_KILL_AFTER_ARCHIVE_SYNC, false},
        {"after the journal", DZ_KILL_AFTER_JOURNAL, true},
        {"midway through the entries", DZ_KILL_MIDWAY_ENTRIES, true},
        {"after the central directory", DZ_KILL_AFTER_CENTRAL_DIR, true},
        {"after the sync", DZ_KILL_AFTER_ARCHIVE_SYNC, true},
    };
    // Counts cases so each gets its own earlier and work folders and its own seed: the folders
    // stay in the temp dir across cases, and only the archive is removed.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(archive());
        std::vector<std::string> before;
        if (c.archive_exists) {
            const fs::path earlier = temp_.path() / ("earlier" + std::to_string(n));
            before = WritePage(earlier, "earlier" + std::to_string(n), 4, 60000, n);
            ASSERT_EQ(AddFolder(archive(), earlier), DZ_OK);
        }
        const std::string before_bytes = ReadBytes(archive());
        const fs::path work = temp_.path() / ("work" + std::to_string(n));
        const auto page = WritePage(work, "page" + std::to_string(n), 6, 80000, 100 + n);
        ++n;

        const ProcessResult killed = RunProcess(
            DriverArgs({"--kill-at=" + std::to_string(c.step), archive().string(), Spec(work)}));
        // A driver run that finishes prints its codes and exits 0 or 1; the test requires -1 from
        // RunProcess here, taken as the library having killed itself at the named step.
        ASSERT_EQ(killed.exit_code, -1) << "the library did not kill itself: " << killed.output;
        // The journal outlives every kill step, even the one after the archive sync, which is how
        // the recovery run knows there is something to undo.
        ASSERT_TRUE(fs::exists(journal()));
        if (c.step == DZ_KILL_MIDWAY_ENTRIES && c.archive_exists) {
            // The danger is real: the new entries have overwritten the old central directory.
            EXPECT_NE(RunProcess({"unzip", "-tq", archive().string()}).exit_code, 0);
        }

        const ProcessResult recovered = RunProcess(DriverArgs({"--recover", archive().string()}));
        ASSERT_EQ(recovered.exit_code, 0) << recovered.output;
        EXPECT_FALSE(fs::exists(journal()));
        // An interrupted save that would have created the archive leaves no archive at all after
        // recovery, not an empty or partial one.
        if (!c.archive_exists) {
            EXPECT_FALSE(fs::exists(archive()));
        } else {
            EXPECT_EQ(ReadBytes(archive()), before_bytes);
            const ReaderVerdict verdict = CheckWithReaders(archive().string(), before.size());
            EXPECT_TRUE(verdict.ok) << verdict.failures;
            EXPECT_EQ(EntryNames(verdict.entries), before);
        }
        // Recovery twice is harmless, and the page can then be saved after all.
        ASSERT_EQ(RunProcess(DriverArgs({"--recover", archive().string()})).exit_code, 0);
        // A plain save of the same page must now succeed; with an existing archive, its entries
        // follow the restored earlier ones.
        ASSERT_EQ(RunProcess(DriverArgs({archive().string(), Spec(work)})).exit_code, 0);
        const ReaderVerdict verdict = CheckWithReaders(archive().string());
        EXPECT_TRUE(verdict.ok) << verdict.failures;
        EXPECT_EQ(EntryNames(verdict.entries), Joined(before, page));
    }
}

TEST_F(DzEz32ProcessTest, ASaveIntoAnotherArchiveOfTheFolderRollsBackAnInterruptedOne) {
    // Yesterday's archive was being saved into when the process was killed; today's save goes
    // to a new archive of the same folder. Yesterday's must be readable again afterwards.
    for (const bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "an archive added to" : "an archive being created");
        const std::string n = existed ? "1" : "2";
        const fs::path folder = temp_.path() / ("folder" + n);
        fs::create_directories(folder);
        const fs::path yesterday = folder / "DEVELOPMENT_261211.ZIP";
        std::vector<std::string> before;
        if (existed) {
            const fs::path earlier = temp_.path() / ("earlier" + n);
            before = WritePage(earlier, "earlier" + n, 3, 50000, 1);
            ASSERT_EQ(AddFolder(yesterday, earlier), DZ_OK);
        }
        const fs::path work = temp_.path() / ("work" + n);
        WritePage(work, "page" + n, 6, 80000, 2);
        const ProcessResult killed =
            RunProcess(DriverArgs({"--kill-at=" + std::to_string(DZ_KILL_MIDWAY_ENTRIES),
                                   yesterday.string(), Spec(work)}));
        ASSERT_EQ(killed.exit_code, -1) << killed.output;
        if (existed) {
            // Only an archive that existed before is checked as broken: the save killed midway
            // wrote over its old central directory.
            ASSERT_NE(RunProcess({"unzip", "-tq", yesterday.string()}).exit_code, 0);
        }

        const fs::path today_page = temp_.path() / ("today" + n);
        const auto page = WritePage(today_page, "today" + n, 2, 1000, 3);
        const fs::path today = folder / "DEVELOPMENT_261212.ZIP";
        // A save into another archive of the same folder; the checks below require that this save
        // also undoes the interrupted one and removes its journal.
        const ProcessResult saved = RunProcess(DriverArgs({today.string(), Spec(today_page)}));
        ASSERT_EQ(saved.exit_code, 0) << saved.output;

        EXPECT_FALSE(fs::exists(folder / ".DEVELOPMENT_261211.ZIP.Dz_Ez32-journal"));
        if (existed) {
            const ReaderVerdict verdict = CheckWithReaders(yesterday.string(), before.size());
            EXPECT_TRUE(verdict.ok) << verdict.failures;
            EXPECT_EQ(EntryNames(verdict.entries), before);
        } else {
            EXPECT_FALSE(fs::exists(yesterday));
        }
        const ReaderVerdict verdict = CheckWithReaders(today.string());
        EXPECT_TRUE(verdict.ok) << verdict.failures;
        EXPECT_EQ(EntryNames(verdict.entries), page);
    }
}

TEST_F(DzEz32ProcessTest, KilledAtRandomMomentsTheArchiveHoldsWholePagesOnly) {
    // A fixed seed repeats the sleep lengths; where each kill lands still depends on the machine's
    // timing.
    std::mt19937 random(20261212);
    std::vector<std::string> held;
    // How long an undisturbed save takes, so that the kills land anywhere inside one.
    const fs::path first = temp_.path() / "first";
    // held is what the archive must list after each round: the first page, then every page whose
    // save finished before its kill.
    held = WritePage(first, "first", 8, 100000, 1);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(RunProcess(DriverArgs({archive().string(), Spec(first)})).exit_code, 0);
    const auto save_time = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);

    int kept = 0, rolled_back = 0;
    for (int i = 0; i < kRandomKills; ++i) {
        SCOPED_TRACE(testing::Message() << "kill " << i);
        const std::string name = "page" + std::to_string(i);
        const fs::path work = temp_.path() / name;
        const auto page = WritePage(work, name, 8, 100000, 10 + i);
        const int pid = StartProcess(DriverArgs({archive().string(), Spec(work)}));
        ASSERT_GT(pid, 0);
        // Sleeps 0 to 1.25 times the timed save, e.g. 0 to 10000 microseconds for an
        // 8000-microsecond save, so some kills come after the save has finished and count as kept.
        std::this_thread::sleep_for(std::chrono::microseconds(
            std::uniform_int_distribution<long>(0, save_time.count() * 5 / 4)(random)));
        ::kill(pid, SIGKILL);
        const int exit_code = WaitForProcess(pid);

        // Recovery runs after every kill, whether the save finished or not; with nothing to undo,
        // it must still succeed.
        ASSERT_EQ(RunProcess(DriverArgs({"--recover", archive().string()})).exit_code, 0);
        const std::vector<std::string> names = ListNames();
        // All or nothing: the listing is either the held names followed by the whole new page,
        // which then becomes held, or exactly the held names; any mix fails the assertion below.
        if (names == Joined(held, page)) {
            held = names;
            ++kept;
        } else {
            ASSERT_EQ(names, held) << "exit code of the killed save: " << exit_code;
            ++rolled_back;
        }
        const ProcessResult unzip = RunProcess({"unzip", "-tq", archive().string()});
        ASSERT_EQ(unzip.exit_code, 0) << unzip.output;
    }
    const ReaderVerdict verdict = CheckWithReaders(archive().string(), held.size());
    EXPECT_TRUE(verdict.ok) << verdict.failures;
    // The loop is only a test when kills hit saves in progress.
    EXPECT_GT(rolled_back, 0);
    std::cout << kept << " saves finished before their kill, " << rolled_back
              << " were rolled back\n";
}

TEST_F(DzEz32ProcessTest, FourProcessesSavingFivePagesEachLoseNothing) {
    constexpr int kProcesses = 4;
    constexpr int kPages = 5;
    // Four drivers run at once, each saving its five pages one after another into the same
    // archive; no entry may be lost or doubled.
    std::vector<std::vector<std::string>> args(kProcesses);
    std::size_t expected_entries = 0;
    std::vector<std::string> expected_names;
    for (int p = 0; p < kProcesses; ++p) {
        args[p] = DriverArgs({archive().string()});
        for (int page = 0; page < kPages; ++page) {
            const std::string name = "p" + std::to_string(p) + "_" + std::to_string(page);
            const fs::path work = temp_.path() / name;
            // Each page gets its own folder, name and seed, from p0_0 to p3_4.
            const auto names = WritePage(work, name, 3, 30000, p * 10 + page);
            expected_entries += names.size();
            expected_names.insert(expected_names.end(), names.begin(), names.end());
            args[p].push_back(Spec(work));
        }
    }
    std::vector<int> pids;
    // All four start before any is waited for, so their saves overlap and must wait on one another
    // for the archive.
    for (const auto& a : args) pids.push_back(StartProcess(a));
    for (int pid : pids) {
        ASSERT_GT(pid, 0);
        // The driver exits 0 only when all five of its runs returned DZ_OK, so a refused save or
        // one that gave up on the lock fails here.
        EXPECT_EQ(WaitForProcess(pid), 0);
    }

    const ReaderVerdict verdict = CheckWithReaders(archive().string(), expected_entries);
    ASSERT_TRUE(verdict.ok) << verdict.failures;
    std::vector<std::string> names = EntryNames(verdict.entries);
    std::sort(names.begin(), names.end());
    std::sort(expected_names.begin(), expected_names.end());
    EXPECT_EQ(names, expected_names);
}

TEST_F(DzEz32ProcessTest, MoreThan65535EntriesGetZip64EndRecordsAndTakeMorePages) {
    constexpr int kTinyFiles = 70000;
    const fs::path work = temp_.path() / "many";
    fs::create_directories(work);
    for (int i = 0; i < kTinyFiles; ++i) {
        std::ofstream(work / ("f" + std::to_string(i) + ".txt")) << i;
    }
    const auto has_zip64_end_records = [this] {
        const std::string bytes = ReadBytes(archive());
        // With a 22-byte classic end record without comment, a 20-byte locator and a 56-byte ZIP64
        // end record, the ZIP64 record starts 98 bytes from the end, and the locator starts 56
        // bytes after it.
        const std::size_t tail = bytes.size() - 22 - 20 - 56;  // classic end, locator, ZIP64 end
        return bytes.compare(tail, 4, "PK\6\6") == 0 && bytes.compare(tail + 56, 4, "PK\6\7") == 0;
    };
    // The tiny files go in with one save; the check right after it shows that the first save of
    // such an archive already writes the ZIP64 records.
    ASSERT_EQ(AddFolder(archive(), work, 0), DZ_OK);
    EXPECT_TRUE(has_zip64_end_records());

    // Appending reads the ZIP64 records back and writes them again. (The readers check the
    // archive once, after the append, to keep the test short.)
    const fs::path more = temp_.path() / "more";
    const auto page = WritePage(more, "after", 2, 1000, 7);
    ASSERT_EQ(AddFolder(archive(), more), DZ_OK);
    EXPECT_TRUE(has_zip64_end_records());
    const ReaderVerdict verdict = CheckWithReaders(archive().string(), kTinyFiles + page.size());
    ASSERT_TRUE(verdict.ok) << verdict.failures;
    // Among f0.txt to f69999.txt, byte order ends at f9999.txt, because no five-digit name starts
    // with 9 and '.' sorts below every digit; so it is entry 69,999, and the appended page comes
    // after all of them.
    EXPECT_EQ(verdict.entries[kTinyFiles - 1].name, "f9999.txt");  // sorted by name
    EXPECT_EQ(verdict.entries.back().name, page.back());
}

}  // namespace
