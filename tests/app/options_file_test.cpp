/*
 * Tests the options file, which keeps the save time limit and the modern-parts choice, and how
 * each combines with the command line. Reading takes key=value lines, trims blanks and a carriage
 * return, and lets the last line of a key win. It falls back to the default when any line of that
 * key is bad or the file cannot be read. Writing drops every earlier line of the key, keeps the
 * other lines in order, appends the new value and leaves no other file in the folder. A file-size
 * limit on the process makes a write fail part way, to show that the earlier file survives.
 */
#include "app/options_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>

#include "archive/save_command.h"
#include "testsupport/file_bytes.h"
#include "testsupport/scoped_temp_dir.h"

namespace fs = std::filesystem;
using std::chrono::seconds;
using namespace std::string_literals;

namespace {

class OptionsFileTest : public testing::Test {
  protected:
    ScopedTempDir temp_;
    // Each test gets its own temporary folder, so the directory-entry counts below see only this
    // file.
    const fs::path file_ = temp_.path() / kOptionsFile;
};

TEST_F(OptionsFileTest, ReadsTheKeptTimeLimitOrElseTheDefault) {
    struct Case {
        const char* name;
        std::optional<std::string> file;  // nothing: no file
        seconds expected;
    };
    const seconds fallback = kDefaultSaveTimeLimit;
    // Accepted values run from 1 to 86400 seconds; zero, 86401, negative, overflowing,
    // unit-suffixed and empty values all give the fallback.
    const Case cases[] = {
        {"missing file", std::nullopt, fallback},
        {"empty file", "", fallback},
        {"good value", "time-limit=45\n", seconds(45)},
        {"without a final line break", "time-limit=45", seconds(45)},
        {"blanks and a carriage return", "  time-limit= 120 \r\n", seconds(120)},
        {"the smallest", "time-limit=1\n", seconds(1)},
        {"the largest", "time-limit=86400\n", seconds(86400)},
        {"among other lines", "colour=blue\ntime-limit=600\nsize=3\n", seconds(600)},
        {"the last line wins", "time-limit=10\ntime-limit=20\n", seconds(20)},
        {"zero", "time-limit=0\n", fallback},
        {"above a day", "time-limit=86401\n", fallback},
        {"negative", "time-limit=-5\n", fallback},
        {"huge", "time-limit=99999999999999999999\n", fallback},
        {"with a unit", "time-limit=2m\n", fallback},
        {"empty value", "time-limit=\n", fallback},
        {"garbage", "\x01\xff\xfe garbage\0\n"s, fallback},
        {"other key only", "time_limit=45\n", fallback},
        {"a later bad line spoils it", "time-limit=45\ntime-limit=x\n", fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed first so that the missing-file case really has no file.
        fs::remove(file_);
        if (c.file) WriteFileBytes(file_, *c.file);
        EXPECT_EQ(ReadKeptTimeLimit(file_), c.expected);
    }
}

TEST_F(OptionsFileTest, AnUnreadableFileMeansTheDefault) {
    // A folder where the file should be cannot be read as one.
    fs::create_directory(file_);
    EXPECT_EQ(ReadKeptTimeLimit(file_), kDefaultSaveTimeLimit);
    // Nor can it be replaced: the folder stays, and the failure is reported.
    EXPECT_FALSE(WriteKeptTimeLimit(seconds(45), file_));
    EXPECT_TRUE(fs::is_directory(file_));
}

TEST_F(OptionsFileTest, KeepsTheTimeLimitAndTheOtherLines) {
    ASSERT_TRUE(WriteKeptTimeLimit(seconds(45), file_));
    EXPECT_EQ(ReadFileBytes(file_), "time-limit=45\n");
    EXPECT_EQ(ReadKeptTimeLimit(file_), seconds(45));

    WriteFileBytes(file_, "colour=blue\ntime-limit=45\n time-limit=7\nsize=3");
    // Both time-limit lines go, including the one with a leading blank. size=3, which had no final
    // line break, gets one, and the new value is appended last.
    ASSERT_TRUE(WriteKeptTimeLimit(seconds(86400), file_));
    EXPECT_EQ(ReadFileBytes(file_), "colour=blue\nsize=3\ntime-limit=86400\n");
    EXPECT_EQ(ReadKeptTimeLimit(file_), seconds(86400));
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp_.path()), fs::directory_iterator()), 1);

    // A long file, edited by hand, keeps every line, however far down.
    const std::string long_line = "note=" + std::string(10000, 'x') + "\n";
    WriteFileBytes(file_, long_line + "time-limit=9\nlast=1\n");
    ASSERT_TRUE(WriteKeptTimeLimit(seconds(60), file_));
    // The 10000-character line survives, and time-limit=9 is dropped from the middle, with the new
    // value appended after last=1.
    EXPECT_EQ(ReadFileBytes(file_), long_line + "last=1\ntime-limit=60\n");
}

TEST_F(OptionsFileTest, RefusesATimeLimitOutOfRangeAndKeepsTheFile) {
    ASSERT_TRUE(WriteKeptTimeLimit(seconds(45), file_));
    // 0, -1 and 86401 lie just outside 1..86400; each is refused with errno EINVAL, and the file
    // still holds 45.
    for (const seconds bad : {seconds(0), seconds(-1), seconds(86401)}) {
        SCOPED_TRACE(bad.count());
        errno = 0;
        EXPECT_FALSE(WriteKeptTimeLimit(bad, file_));
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(ReadFileBytes(file_), "time-limit=45\n");
    }
}

TEST_F(OptionsFileTest, TheCommandLineWinsOverTheKeptLimitWhichWinsOverTheDefault) {
    struct Case {
        const char* name;
        std::optional<seconds> given;  // --time-limit
        std::optional<std::string> file;
        seconds expected;
    };
    // Precedence: a given --time-limit first, then a good kept value, then the default. A bad kept
    // value counts as none, so it never blocks the given one.
    const Case cases[] = {
        {"neither", std::nullopt, std::nullopt, kDefaultSaveTimeLimit},
        {"kept only", std::nullopt, "time-limit=45\n", seconds(45)},
        {"given only", seconds(10), std::nullopt, seconds(10)},
        {"given and kept", seconds(10), "time-limit=45\n", seconds(10)},
        {"given and a bad kept one", seconds(10), "time-limit=0\n", seconds(10)},
        {"a bad kept one", std::nullopt, "time-limit=0\n", kDefaultSaveTimeLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file_);
        if (c.file) WriteFileBytes(file_, *c.file);
        EXPECT_EQ(RunTimeLimit(c.given, file_), c.expected);
    }
}

}  // namespace

namespace {

class ModernPartsOptionTest : public OptionsFileTest {};

// Files this process writes stop growing at `bytes` while it lasts: a write beyond fails with
// EFBIG, as on a full disk, for every user.
class FileSizeLimit {
  public:
    // Saves the old limits, ignores SIGXFSZ so that a write past the limit fails with EFBIG
    // instead of ending the process, and lowers only the soft limit, keeping the hard one.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, before_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the limit first and the signal handler second, undoing the constructor's steps in
    // reverse.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit before_{};
    void (*old_handler_)(int) = SIG_DFL;
};

TEST_F(ModernPartsOptionTest, ReadsTheKeptChoiceOrElseOn) {
    struct Case {
        const char* name;
        std::optional<std::string> file;  // nothing: no file
        bool expected;
    };
    // Only the exact lower-case values yes and no are read. Any other value for the key, even on a
    // later line, gives the default, on.
    const Case cases[] = {
        {"missing file", std::nullopt, true},
        {"empty file", "", true},
        {"yes", "modern-parts=yes\n", true},
        {"no", "modern-parts=no\n", false},
        {"without a final line break", "modern-parts=no", false},
        {"blanks and a carriage return", "  modern-parts= no \r\n", false},
        {"among other lines", "time-limit=45\nmodern-parts=no\ncolour=blue\n", false},
        {"the last line wins", "modern-parts=no\nmodern-parts=yes\n", true},
        {"a later bad line spoils it", "modern-parts=no\nmodern-parts=nope\n", true},
        {"upper case", "modern-parts=NO\n", true},
        {"a number", "modern-parts=0\n", true},
        {"empty value", "modern-parts=\n", true},
        {"other key only", "modern_parts=no\n", true},
        {"a longer key", "modern-parts-old=no\n", true},
        {"garbage", "\x01\xff\xfe garbage\0\nmodern-parts=no\0\n"s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file_);
        if (c.file) WriteFileBytes(file_, *c.file);
        EXPECT_EQ(ReadKeptModernParts(file_), c.expected);
        // --classic wins over whatever is kept.
        EXPECT_EQ(RunModernParts(false, file_), c.expected);
        EXPECT_FALSE(RunModernParts(true, file_));
    }
}

TEST_F(ModernPartsOptionTest, KeepsTheChoiceAndTheOtherLines) {
    const struct {
        const char* name;
        std::optional<std::string> before;  // nothing: no file
        bool chosen;
        std::string after;
    } cases[] = {
        {"no file yet", std::nullopt, false, "modern-parts=no\n"},
        {"on again", "modern-parts=no\n", true, "modern-parts=yes\n"},
        {"beside the time limit", "time-limit=45\n", false, "time-limit=45\nmodern-parts=no\n"},
        {"every earlier line goes, other lines stay in order",
         "a=1\nmodern-parts=yes\n modern-parts=bad\r\ntime-limit=9\nb=2", false,
         "a=1\ntime-limit=9\nb=2\nmodern-parts=no\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file_);
        if (c.before) WriteFileBytes(file_, *c.before);
        ASSERT_TRUE(WriteKeptModernParts(c.chosen, file_));
        EXPECT_EQ(ReadFileBytes(file_), c.after);
        EXPECT_EQ(ReadKeptModernParts(file_), c.chosen);
        // Nothing is left beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(temp_.path()), fs::directory_iterator()), 1);
    }
    // The time limit, kept afterwards, leaves the choice as it was.
    ASSERT_TRUE(WriteKeptTimeLimit(seconds(60), file_));
    // Writing the time limit moves its line after modern-parts=no, and the choice still reads as
    // off.
    EXPECT_EQ(ReadFileBytes(file_), "a=1\nb=2\nmodern-parts=no\ntime-limit=60\n");
    EXPECT_FALSE(ReadKeptModernParts(file_));
}

TEST_F(ModernPartsOptionTest, AFileThatCannotBeWrittenStaysAsItWas) {
    // A folder in the file's place is neither read nor replaced.
    fs::create_directory(file_);
    // The folder cannot be read as a file, so the default, on, is returned.
    EXPECT_TRUE(ReadKeptModernParts(file_));
    errno = 0;
    EXPECT_FALSE(WriteKeptModernParts(false, file_));
    EXPECT_NE(errno, 0);
    EXPECT_TRUE(fs::is_directory(file_));

    // A write cut short (the disk full, say) leaves the earlier file whole.
    fs::remove(file_);
    const std::string earlier = "time-limit=45\nmodern-parts=yes\n";
    WriteFileBytes(file_, earlier);
    bool written = true;
    {
        // Eight bytes is shorter than either file, so the write is cut short. The limit's scope
        // ends before the checks, so later file work runs without it.
        const FileSizeLimit limit(8);
        written = WriteKeptModernParts(false, file_);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFileBytes(file_), earlier);
    // The failed write also leaves no extra file in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp_.path()), fs::directory_iterator()), 1);
}

}  // namespace
