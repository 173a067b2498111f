/*
 * Checks ArchivePath, which names one archive per subfolder and period. The path is the folder,
 * then the subfolder as it exists on disk, then the subfolder name, an underscore, a date stamp
 * shortened to the period, and .ZIP.
 */
#include "archive/archive_naming.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/local_date.h"
#include "testsupport/scoped_temp_dir.h"

namespace {

TEST(ArchivePathTest, NamesOneArchivePerSubfolderAndPeriod) {
    const ScopedTempDir temp;
    const std::string folder = temp.path().string() + "/";
    // Only Internet exists, so INTERNET resolves to its on-disk case while PAPERS is used as
    // given.
    std::filesystem::create_directory(temp.path() / "Internet");
    const struct {
        std::tm date;
        std::string subfolder;
        ArchivePeriod period;
        std::string path;  // relative to the folder
    } cases[] = {
        {LocalDate(2005, 3, 7), "INTERNET", ArchivePeriod::kDaily, "Internet/INTERNET_050307.ZIP"},
        {LocalDate(2005, 3, 7), "INTERNET", ArchivePeriod::kMonthly, "Internet/INTERNET_0503.ZIP"},
        {LocalDate(2005, 3, 7), "INTERNET", ArchivePeriod::kAnnual, "Internet/INTERNET_05.ZIP"},
        {LocalDate(2005, 3, 7), "INTERNET", ArchivePeriod::kPermanent, "Internet/INTERNET_.ZIP"},
        {LocalDate(2009, 1, 31), "INTERNET", ArchivePeriod::kMonthly, "Internet/INTERNET_0901.ZIP"},
        {LocalDate(2000, 12, 1), "INTERNET", ArchivePeriod::kAnnual, "Internet/INTERNET_00.ZIP"},
        {LocalDate(2026, 12, 12), "PAPERS", ArchivePeriod::kDaily, "PAPERS/PAPERS_261212.ZIP"},
        {LocalDate(2005, 3, 7), "", ArchivePeriod::kDaily, "_050307.ZIP"},
    };
    // An empty subfolder puts the archive straight in the folder, so its name starts with the
    // underscore.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // DateStamp gives yymmdd. Daily keeps all six digits, monthly four, annual two and
        // permanent none, so 7 March 2005 gives 050307, 0503, 05 and an empty stamp.
        EXPECT_EQ(ArchivePath(folder, c.subfolder, DateStamp(c.date), c.period), folder + c.path);
    }
    // kOther leaves the stamp whole.
    EXPECT_EQ(PeriodStamp("050307", ArchivePeriod::kOther), "050307");
    EXPECT_EQ(ArchiveName("INTERNET", PeriodStamp("050307", ArchivePeriod::kPermanent)),
              "INTERNET_.ZIP");
}

}  // namespace
