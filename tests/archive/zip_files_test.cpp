/*
 * Tests ZipFiles, which loads a zip library through a loader, starts a run, sends the archive
 * path, the file specification and the options a ZipPacking asks for, packs, and ends the run. The
 * recording fakes write each library call as one text line into a shared LibraryScript and answer
 * from its scripted values. This lets the tests compare the whole call order and see how start,
 * option and packing failures come back through the Status and the ZipOutcome. The last tests use
 * the real library loader, and a RecordingUserInterface shows whether anything was put before the
 * user and whether each wait it began was ended.
 */
#include "archive/zip_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "dz_ez32/dz_ez32.h"
#include "platform/system/zip_library_loader.h"
#include "testsupport/file_bytes.h"
#include "testsupport/recording_user_interface.h"
#include "testsupport/scoped_temp_dir.h"
#include "testsupport/zip_readers.h"

namespace fs = std::filesystem;

namespace {

// The library's text for `code`, from its public table.
std::string TextOf(int code) {
// Each row of the library's error table expands to one comparison, so the row whose value equals
// code gives its text.
#define DZ_TEXT_IF(name, value, text) \
    if (code == (value)) return text;
    DZ_ERROR_TABLE(DZ_TEXT_IF)
#undef DZ_TEXT_IF
    return "";
}

// Records every library call as one line, answers from a script.
struct LibraryScript {
    // The run handle DzipStart gives, which is why expected lines read "setzipvalue 7 ..."; -1
    // makes ZipFiles stop before sending any option, as the "no run handle" case shows.
    int start_result = 7;
    int refuse_option_call = -1;  // the index (0-based) of the option call that returns -1
    int easy_result = DZ_OK;
    std::vector<std::string> calls;
    int option_calls = 0;
};

// Answers from the script instead of a loaded library: option calls succeed unless theirs is the
// refused index, packing returns easy_result, and ending always succeeds.
class RecordingZipLibrary final : public ZipLibrary {
  public:
    explicit RecordingZipLibrary(LibraryScript& script) : script_(script) {}
    int DzipStart() override {
        script_.calls.push_back("dzipstart");
        return script_.start_result;
    }
    int SetZipValue(int handle, int option, int value) override {
        script_.calls.push_back("setzipvalue " + std::to_string(handle) + " " +
                                std::to_string(option) + " " + std::to_string(value));
        return Answer();
    }
    int SetZipString(int handle, int option, const std::string& value) override {
        script_.calls.push_back("setzipstring " + std::to_string(handle) + " " +
                                std::to_string(option) + " [" + value + "]");
        return Answer();
    }
    int DzipEasy(int handle) override {
        script_.calls.push_back("dzipeasy " + std::to_string(handle));
        return script_.easy_result;
    }
    int DzipEnd(int handle) override {
        script_.calls.push_back("dzipend " + std::to_string(handle));
        return DZ_OK;
    }

  private:
    // The post-increment compares the index of this call, so with refuse_option_call 1 the first
    // option call gets 0 and the second gets -1; the default -1 never matches because the count
    // starts at 0.
    int Answer() { return script_.option_calls++ == script_.refuse_option_call ? -1 : 0; }
    LibraryScript& script_;
};

// Every library it makes writes into the same script, so a test sees one call list however many
// loads happen.
class RecordingLoader final : public ZipLibraryLoader {
  public:
    explicit RecordingLoader(LibraryScript& script) : script_(script) {}
    std::unique_ptr<ZipLibrary> Load() override {
        ++loads;
        return std::make_unique<RecordingZipLibrary>(script_);
    }
    int loads = 0;

  private:
    LibraryScript& script_;
};

// How the save command packs its work folder.
constexpr ZipPacking kWorkFolderPacking{
    .show_progress = true, .relative_names = true, .subfolders = true, .folder_entries = true};

// The run is ended after packing, and the one wait begun is closed, leaving depth 0. With progress
// and folder entries both on, option 33 gets 5, where the cases below show 4 for progress alone
// and 1 for folder entries alone. Only the specification arrives in quotes.
TEST(ZipFilesTest, TheSaveCommandsCallsReachTheLibraryInTheirOrder) {
    LibraryScript script;
    RecordingLoader loader(script);
    RecordingUserInterface ui;
    Status failure;

    const ZipOutcome result =
        ZipFiles(loader, ui, "/home/me/Daily archive/INTERNET/INTERNET_050307.ZIP",
                 "/home/me/.local/share/kestrune/TEMP/*.*", kWorkFolderPacking, &failure);

    EXPECT_EQ(result, ZipOutcome::kPacked);
    const std::vector<std::string> expected = {
        "dzipstart",
        "setzipvalue 7 0 4",
        "setzipstring 7 1 [/home/me/Daily archive/INTERNET/INTERNET_050307.ZIP]",
        "setzipvalue 7 4 1",
        "setzipstring 7 2 [\"/home/me/.local/share/kestrune/TEMP/*.*\"]",
        "setzipvalue 7 12 1",
        "setzipstring 7 34 [Compress Progress]",
        "setzipvalue 7 33 5",
        "dzipeasy 7",
        "dzipend 7",
    };
    EXPECT_EQ(script.calls, expected);
    EXPECT_EQ(loader.loads, 1);
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_TRUE(failure.ok());
    EXPECT_EQ(ui.waits_begun, 1);
    EXPECT_EQ(ui.wait_depth, 0);
}

// Each case lists only the option calls; the loop adds dzipstart before them and dzipeasy and
// dzipend after. An empty ZipPacking sends just three calls, and relative names put their call
// between the path and the specification, while subfolders follow it.
TEST(ZipFilesTest, OptionsFollowThePacking) {
    struct Case {
        const char* what;
        ZipPacking packing;
        std::vector<std::string> options;  // the calls between dzipstart and dzipeasy
    };
    const Case cases[] = {
        {"all off",
         {},
         {"setzipvalue 7 0 4", "setzipstring 7 1 [a.ZIP]", "setzipstring 7 2 [\"w/*.*\"]"}},
        {"level only",
         {.compression_level = 9},
         {"setzipvalue 7 0 4", "setzipstring 7 1 [a.ZIP]", "setzipstring 7 2 [\"w/*.*\"]",
          "setzipvalue 7 14 9"}},
        {"folder entries only",
         {.folder_entries = true},
         {"setzipvalue 7 0 4", "setzipstring 7 1 [a.ZIP]", "setzipstring 7 2 [\"w/*.*\"]",
          "setzipvalue 7 33 1"}},
        {"progress only",
         {.show_progress = true},
         {"setzipvalue 7 0 4", "setzipstring 7 1 [a.ZIP]", "setzipstring 7 2 [\"w/*.*\"]",
          "setzipstring 7 34 [Compress Progress]", "setzipvalue 7 33 4"}},
        {"subfolders and relative names",
         {.relative_names = true, .subfolders = true},
         {"setzipvalue 7 0 4", "setzipstring 7 1 [a.ZIP]", "setzipvalue 7 4 1",
          "setzipstring 7 2 [\"w/*.*\"]", "setzipvalue 7 12 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LibraryScript script;
        RecordingLoader loader(script);
        RecordingUserInterface ui;
        EXPECT_EQ(ZipFiles(loader, ui, "a.ZIP", "w/*.*", c.packing), ZipOutcome::kPacked);
        std::vector<std::string> expected = {"dzipstart"};
        expected.insert(expected.end(), c.options.begin(), c.options.end());
        expected.push_back("dzipeasy 7");
        expected.push_back("dzipend 7");
        EXPECT_EQ(script.calls, expected);
    }
}

// The path loses only spaces at its ends, so the tab case is sent unchanged, while the
// specification loses spaces, tabs and a quote at either end before being quoted once. For "  \""
// trimming leaves one quote, dropping it leaves nothing, and two quotes are sent.
TEST(ZipFilesTest, TrimsAndQuotesTheSpecificationAndTrimsOnlySpacesFromThePath) {
    struct Case {
        std::string path, spec, path_sent, spec_sent;
    };
    const Case cases[] = {
        {"  /d/A.ZIP  ", " \t/d/TEMP/*.* \t ", "/d/A.ZIP", "\"/d/TEMP/*.*\""},
        {"\t/d/A.ZIP\t", "\"/d/TEMP/*.*\"", "\t/d/A.ZIP\t", "\"/d/TEMP/*.*\""},
        {"/d/A.ZIP", "\"/d/TEMP/*.*", "/d/A.ZIP", "\"/d/TEMP/*.*\""},
        {"/d/A.ZIP", "/d/TEMP/*.*\"", "/d/A.ZIP", "\"/d/TEMP/*.*\""},
        {"/d/A.ZIP", "  \"", "/d/A.ZIP", "\"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("[" + c.path + "] [" + c.spec + "]");
        LibraryScript script;
        RecordingLoader loader(script);
        RecordingUserInterface ui;
        ZipFiles(loader, ui, c.path, c.spec, ZipPacking{});
        // With ZipPacking{} nothing comes between path and specification, so they sit at indexes 2
        // and 3; the size check keeps the indexing inside the list.
        ASSERT_GE(script.calls.size(), 4u);
        EXPECT_EQ(script.calls[2], "setzipstring 7 1 [" + c.path_sent + "]");
        EXPECT_EQ(script.calls[3], "setzipstring 7 2 [" + c.spec_sent + "]");
    }
}

// Each failure reaches the caller as kFailed with the library's code and its table text, and
// nothing is shown. A start of -1 ends at dzipstart with no dzipend and reports DZ_E_TOO_MANY; a
// refused archive path still ends the run and reports DZ_E_OPTION; a packing failure keeps its own
// code.
TEST(ZipFilesTest, PassesTheLibrarysFailureOnWithoutShowingIt) {
    struct Case {
        const char* what;
        LibraryScript script;
        std::vector<std::string> calls;
        int code;
    };
    const Case cases[] = {
        {"no run handle", {-1, -1, DZ_OK, {}, 0}, {"dzipstart"}, DZ_E_TOO_MANY},
        {"archive path refused",
         {3, 1, DZ_OK, {}, 0},
         {"dzipstart", "setzipvalue 3 0 4", "setzipstring 3 1 [a.ZIP]", "dzipend 3"},
         DZ_E_OPTION},
        {"packing failed",
         {3, -1, DZ_E_DUPLICATE, {}, 0},
         {"dzipstart", "setzipvalue 3 0 4", "setzipstring 3 1 [a.ZIP]",
          "setzipstring 3 2 [\"w/*.*\"]", "dzipeasy 3", "dzipend 3"},
         DZ_E_DUPLICATE},
    };
    // Copied, not taken by reference: the cases are const, and the loader needs a script it can
    // write to.
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        RecordingLoader loader(c.script);
        RecordingUserInterface ui;
        Status failure;
        EXPECT_EQ(ZipFiles(loader, ui, "a.ZIP", "w/*.*", ZipPacking{}, &failure),
                  ZipOutcome::kFailed);
        EXPECT_EQ(c.script.calls, c.calls);
        EXPECT_EQ(failure.code(), c.code);
        EXPECT_EQ(failure.message(), TextOf(c.code));
        EXPECT_TRUE(ui.shown.empty());
        EXPECT_EQ(ui.wait_depth, 0);
    }
}

// A missing library file and one lacking dzipend are treated alike: one alert, kLibraryNotLoaded,
// an untouched Status and no wait begun.
TEST(ZipFilesTest, ALibraryThatCannotBeLoadedIsShownAndAnswersZero) {
    struct Case {
        const char* what;
        std::string file_name;
    };
    const Case cases[] = {
        {"missing", "libDz_Ez32_not_installed.so"},
        {"lacking dzipend", KESTRUNE_INCOMPLETE_ZIP_LIBRARY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DzEz32Loader loader(c.file_name);
        RecordingUserInterface ui;
        Status failure;
        EXPECT_EQ(ZipFiles(loader, ui, "a.ZIP", "w/*.*", kWorkFolderPacking, &failure),
                  ZipOutcome::kLibraryNotLoaded);
        const std::vector<RecordingUserInterface::Shown> expected = {
            {RecordingUserInterface::Shown::kAlert, "Could not load Dz_Ez32 !"}};
        EXPECT_EQ(ui.shown, expected);
        EXPECT_TRUE(failure.ok());
        EXPECT_EQ(ui.waits_begun, 0);
    }
}

// With relative names, subfolders and folder entries on, the archive must hold the page, the
// folder as its own entry and the file inside it, each named from the work folder down.
TEST(ZipFilesTest, PacksAWorkFolderThroughTheRealLibrary) {
    const ScopedTempDir temp;
    const fs::path work = temp.path() / "TEMP";
    fs::create_directories(work / "Page_files");
    std::ofstream(work / "Page.htm") << "<img src=\"Page_files/a.gif\">";
    std::ofstream(work / "Page_files" / "a.gif") << "GIF89a";
    const fs::path archive = temp.path() / "INTERNET_.ZIP";
    DzEz32Loader loader;  // found through the test program's run path
    RecordingUserInterface ui;
    Status failure;

    ASSERT_EQ(ZipFiles(loader, ui, archive.string(), (work / "*.*").string(), kWorkFolderPacking,
                       &failure),
              ZipOutcome::kPacked)
        << failure.message();
    const ReaderVerdict verdict = CheckWithReaders(archive.string());
    ASSERT_TRUE(verdict.ok) << verdict.failures;
    EXPECT_EQ(EntryNames(verdict.entries),
              (std::vector<std::string>{"Page.htm", "Page_files/", "Page_files/a.gif"}));

    // The same page again: the library refuses it, and ZipFiles says so.
    const std::string before = ReadFileBytes(archive);
    // The same Status is reused; the byte comparison below shows the refused second run left the
    // archive exactly as it was.
    EXPECT_EQ(ZipFiles(loader, ui, archive.string(), (work / "*.*").string(), kWorkFolderPacking,
                       &failure),
              ZipOutcome::kFailed);
    EXPECT_EQ(failure.code(), DZ_E_DUPLICATE);
    EXPECT_EQ(ReadFileBytes(archive), before);
    EXPECT_TRUE(ui.shown.empty());
}

// WriteFileBeyondPathLimit places a file whose path the system refuses with ENAMETOOLONG; the
// message then names that file with the system's text, and no archive is left.
TEST(ZipFilesTest, NamesTheFileTheLibraryCouldNotRead) {
    const ScopedTempDir temp;
    const fs::path work = temp.path() / "TEMP";
    fs::create_directories(work);
    std::ofstream(work / "Page.htm") << "<frameset>";
    const fs::path deep = WriteFileBeyondPathLimit(work);
    const fs::path archive = temp.path() / "INTERNET_.ZIP";
    DzEz32Loader loader;
    RecordingUserInterface ui;
    Status failure;

    EXPECT_EQ(ZipFiles(loader, ui, archive.string(), (work / "*.*").string(), kWorkFolderPacking,
                       &failure),
              ZipOutcome::kFailed);
    EXPECT_EQ(failure.code(), DZ_E_READ);
    EXPECT_EQ(failure.message(), "A file to be archived could not be read. (" + deep.string() +
                                     ": " + std::strerror(ENAMETOOLONG) + ")");
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_TRUE(ui.shown.empty());
}

}  // namespace
