// The `kestrune` program as a user starts it: its own main, its exit status and its output.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/file_bytes.h"
#include "testsupport/loopback_http_server.h"
#include "testsupport/scoped_temp_dir.h"
#include "testsupport/zip_readers.h"

namespace {

TEST(KestruneProgramTest, AnswersFromTheCommandLineWithAnExitStatus) {
    const RefusingLoopbackPort refusing;
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(refusing.port());
    struct Case {
        std::vector<std::string> arguments;
        int exit_code;
        std::vector<std::string> output_parts;
    };
    // Each case lists every argument, the program path included, so a case can run the program
    // through env with display variables removed or set. A case passes when the exit code matches
    // and every listed part appears somewhere in the output.
    const Case cases[] = {
        {{KESTRUNE_PROGRAM, "--version"}, 0, {"kestrune 1.0\n"}},
        {{KESTRUNE_PROGRAM, "--help"}, 0, {"Usage: kestrune", "--remote-debugging-port=9222"}},
        // The dialog needs a display (and a build with dialogs); the user learns of --batch.
        {{"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
          KESTRUNE_PROGRAM},
         1,
         {"Use --batch to archive the page in front"}},
        {{KESTRUNE_PROGRAM, "--batch", "--period", "weekly"}, 1, {"unknown period \"weekly\""}},
        // The browser is looked for where the user said, and the user learns how to start one.
        {{KESTRUNE_PROGRAM, "--batch", "--devtools", nowhere},
         1,
         {"Could not reach the browser: No browser answers at " + nowhere + " (",
          "--remote-debugging-port=" + std::to_string(refusing.port())}},
        {{"env", "KESTRUNE_DEVTOOLS=" + nowhere, KESTRUNE_PROGRAM, "--batch"},
         1,
         {"Could not reach the browser: No browser answers at " + nowhere + " ("}},
        // An address without a scheme is a host and a port.
        {{KESTRUNE_PROGRAM, "--batch", "--devtools", nowhere.substr(7)},
         1,
         {"Could not reach the browser: No browser answers at " + nowhere + " ("}},
        // What is not a URL is refused before a browser is started for it.
        {{KESTRUNE_PROGRAM, "--open", "not-a-url"}, 1, {"\"not-a-url\" is not a URL: --open"}},
        // A page that cannot be loaded is not archived as the browser's error page.
        {{KESTRUNE_PROGRAM, "--open", nowhere + "/"},
         1,
         {"The browser could not load " + nowhere + "/."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const ProcessResult result = RunProcess(c.arguments);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.output;
        for (const std::string& part : c.output_parts) {
            EXPECT_NE(result.output.find(part), std::string::npos) << result.output;
        }
        // The advice on starting the browser is given once, when it is given.
        const std::size_t advice = result.output.find("--remote-debugging-port");
        if (advice != std::string::npos) {
            EXPECT_EQ(result.output.find("--remote-debugging-port", advice + 1), std::string::npos)
                << result.output;
        }
    }
}

// The served page links one image, and the archive is expected to hold exactly 3 entries. Only the
// first and last entry names are checked: the page file named from its title, and the image inside
// the page's "_files" folder.
TEST(KestruneProgramTest, OpensAPageInItsOwnBrowserAndArchivesIt) {
    LoopbackHttpServer site;
    site.Serve(
        "/page.htm",
        {.body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Own browser</title>"
                 "</head><body><img src=\"dot.png\"></body></html>",
         .headers = "Content-Type: text/html\r\n"});
    // The explicit length 8 keeps exactly the bytes of the literal as the image body.
    site.Serve("/dot.png", {.body = std::string("\x89PNG\r\n\x1a\n", 8),
                            .headers = "Content-Type: image/png\r\n"});
    const std::string url = "http://127.0.0.1:" + std::to_string(site.port()) + "/page.htm";

    const ProcessResult result = RunProcess({KESTRUNE_PROGRAM, "--open", url});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    // Standard output holds the archive's path, then the page file's name.
    const std::string archive = result.output.substr(0, result.output.find('\n'));
    const ReaderVerdict verdict = CheckWithReaders(archive, 3);
    EXPECT_TRUE(verdict.ok) << verdict.failures << result.output;
    const std::vector<std::string> names = EntryNames(verdict.entries);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_TRUE(names[0].starts_with("own_browser_a") && names[0].ends_with(".htm")) << names[0];
    EXPECT_TRUE(names[2].ends_with("_files/dot.png")) << names[2];
}

// The page refers to gone.png twice, yet the expected report says "1 resource". The same missing
// URL must be listed only once, with its HTTP 404 reason.
TEST(KestruneProgramTest, OpenListsWhatThePageLacksOnStandardError) {
    LoopbackHttpServer site;
    site.Serve("/page.htm",
               {.body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Lacking</title>"
                        "</head><body><img src=\"dot.png\"><img src=\"gone.png\">"
                        "<img src=\"gone.png\"></body></html>",
                .headers = "Content-Type: text/html\r\n"});
    site.Serve("/dot.png", {.body = std::string("\x89PNG\r\n\x1a\n", 8),
                            .headers = "Content-Type: image/png\r\n"});
    site.Serve("/gone.png", {.status = 404, .body = "no such picture"});
    const std::string url = "http://127.0.0.1:" + std::to_string(site.port()) + "/page.htm";

    const ProcessResult result = RunProcess({KESTRUNE_PROGRAM, "--open", url});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    // The whole report is matched, from its leading newline to its trailing one, so extra or
    // reordered lines in that block fail the test.
    EXPECT_NE(result.output.find("\n1 resource could not be stored:\n  " + site.Url("/gone.png") +
                                 " (download failed: HTTP 404)\n"),
              std::string::npos)
        << result.output;
    // Standard output came first: the archive's path, then the page file's name.
    EXPECT_TRUE(std::filesystem::is_regular_file(result.output.substr(0, result.output.find('\n'))))
        << result.output;
}

// The first run opens a dialog for a browser that never answers and keeps it open, claiming a lock
// file in XDG_RUNTIME_DIR. The second run must find that lock, report it and exit 1 instead of
// opening a second dialog.
TEST(KestruneProgramTest, ASecondStartWhileTheDialogIsOpenShowsNoSecondDialog) {
    if (!KESTRUNE_PROGRAM_HAS_DIALOGS) GTEST_SKIP() << "kestrune is built without its dialogs";
    const RefusingLoopbackPort refusing;
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(refusing.port());
    // The dialog of a browser that cannot be reached opens empty and stays until closed.
    const std::vector<std::string> dialog_run = {"env",
                                                 "-u",
                                                 "DISPLAY",
                                                 "-u",
                                                 "WAYLAND_DISPLAY",
                                                 "QT_QPA_PLATFORM=offscreen",
                                                 KESTRUNE_PROGRAM,
                                                 "--devtools",
                                                 nowhere};
    const int first = StartProcess(dialog_run);
    ASSERT_GT(first, 0);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(runtime, nullptr);
    const std::filesystem::path lock =
        std::filesystem::path(runtime) / "kestrune-dialog-offscreen.lock";
    // The lock is polled every 50 ms for up to 30 s. The test goes on even if it never appears, so
    // the first run is still ended below.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(lock) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Whether the lock appeared is kept and checked only after the first run is ended. An ASSERT
    // here would return early and leave that dialog running.
    const bool claimed = std::filesystem::exists(lock);

    // timeout bounds the second run to 20 s, so a second dialog that stayed open would end the run
    // instead of hanging the test.
    std::vector<std::string> second = {"timeout", "20"};
    second.insert(second.end(), dialog_run.begin(), dialog_run.end());
    const ProcessResult result = RunProcess(second);
    ::kill(first, SIGTERM);
    WaitForProcess(first);

    EXPECT_TRUE(claimed);
    EXPECT_EQ(result.exit_code, 1) << result.output;
    EXPECT_NE(result.output.find("the dialog is already open on this display; it was brought to "
                                 "the front."),
              std::string::npos)
        << result.output;
}

// Each case must exit 1 and name the HTTP status in the message.
TEST(KestruneProgramTest, OpenSaysWhenTheServerAnsweredWithAnErrorAndArchivesNothing) {
    LoopbackHttpServer site;
    site.Serve("/broken.htm",
               {.status = 500,
                .body = "<html><head><title>Oops</title></head><body>Server error</body></html>",
                .headers = "Content-Type: text/html\r\n"});
    struct Case {
        std::string target;  // any target but /broken.htm gets 404 Not Found
        std::string status;
    };
    const Case cases[] = {
        {"/gone.htm", "HTTP status 404 (Not Found)"},
        {"/broken.htm", "HTTP status 500 (Internal Server Error)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const std::string url = site.Url(c.target);
        const ProcessResult result = RunProcess({KESTRUNE_PROGRAM, "--open", url});
        EXPECT_EQ(result.exit_code, 1) << result.output;
        EXPECT_NE(result.output.find("The server of " + url + " answered with " + c.status +
                                     " instead of the page."),
                  std::string::npos)
            << result.output;
        // No ".ZIP" name may appear in the output, which is taken to mean nothing was archived for
        // an error page.
        EXPECT_EQ(result.output.find(".ZIP"), std::string::npos) << result.output;
    }
}

// A page of `files` files of 40 kB in `folder`, which deflate cannot shrink.
std::string WriteWorkPage(const std::filesystem::path& folder, int files, unsigned seed) {
    std::filesystem::create_directories(folder);
    std::mt19937 random(seed);
    for (int i = 0; i < files; ++i) {
        std::string bytes(40000, '\0');
        for (char& byte : bytes) byte = static_cast<char>(random());
        // The seed is part of each file name, so pages written with different seeds never share a
        // name.
        WriteFileBytes(folder / ("page" + std::to_string(seed) + "_" + std::to_string(i) + ".bin"),
                       bytes);
    }
    // The returned "*.*" pattern in `folder` is what the driver receives as one page.
    return (folder / "*.*").string();
}

// The archive tree holds one good archive damaged by a killed save, one archive a killed save had
// begun to create, and a stray non-archive. Repair must roll back or remove what the killed saves
// left and report only the stray file as a problem.
TEST(KestruneProgramTest, RepairRollsBackInterruptedSavesAndReportsWhatItFound) {
    namespace fs = std::filesystem;
    const ScopedTempDir temp;
    const fs::path tree = temp.path() / "Daily archive";
    const fs::path internet = tree / "Internet";
    const fs::path papers = tree / "Papers";
    fs::create_directories(internet);
    fs::create_directories(papers);
    const fs::path kept = internet / "INTERNET_261212.ZIP";
    const fs::path created = papers / "PAPERS_26.ZIP";
    // A save into an archive of two pages, and a save creating an archive, both killed midway.
    ASSERT_EQ(
        RunProcess({KESTRUNE_DZ_DRIVER, kept.string(), WriteWorkPage(temp.path() / "one", 2, 1),
                    WriteWorkPage(temp.path() / "two", 1, 2)})
            .exit_code,
        0);
    // The bytes from before the killed save are kept, so the rollback can be checked byte for byte
    // below.
    const std::string before = ReadFileBytes(kept);
    // Seeds 3 and 4 give distinct work folders and file names for the two killed saves. Each
    // driver run is started with --kill-at=2, and RunProcess must report an exit code of -1 for
    // it.
    for (const auto& [archive, seed] : {std::pair{kept, 3u}, std::pair{created, 4u}}) {
        const ProcessResult killed =
            RunProcess({KESTRUNE_DZ_DRIVER, "--kill-at=2", archive.string(),
                        WriteWorkPage(temp.path() / ("killed" + std::to_string(seed)), 5, seed)});
        ASSERT_EQ(killed.exit_code, -1) << killed.output;
    }
    // This precondition shows the killed save really left the kept archive unreadable, so a
    // passing repair proves it restored the archive.
    ASSERT_NE(RunProcess({"unzip", "-tq", kept.string()}).exit_code, 0);
    // A file that only looks like an archive is reported and left alone.
    WriteFileBytes(papers / "NOTES.zip", "not an archive");

    // The expected count of 3 archives is the kept archive, the begun one and NOTES.zip. The two
    // killed saves make 2 rollbacks, while the stray file is the 1 problem that turns the exit
    // code to 1.
    const ProcessResult repaired = RunProcess({KESTRUNE_PROGRAM, "--repair", tree.string()});
    EXPECT_EQ(repaired.exit_code, 1) << repaired.output;
    EXPECT_EQ(repaired.output,
              "rolled back an interrupted save: " + kept.string() + "\n" +
                  "not a readable ZIP archive, left as it is: " + (papers / "NOTES.zip").string() +
                  "\n" + "removed " + created.string() +
                  ", which an interrupted save had begun to create\n" + "checked 3 archives in " +
                  tree.string() + ": 2 interrupted saves rolled back, 1 problem left\n");
    EXPECT_EQ(ReadFileBytes(kept), before);
    const ReaderVerdict verdict = CheckWithReaders(kept.string(), 3);
    EXPECT_TRUE(verdict.ok) << verdict.failures;
    EXPECT_FALSE(fs::exists(created));
    EXPECT_EQ(ReadFileBytes(papers / "NOTES.zip"), "not an archive");

    // Once the stray file is gone, the folder is sound.
    fs::remove(papers / "NOTES.zip");
    // With the begun archive removed and the stray file deleted, only the kept archive remains: 1
    // archive, nothing to roll back and exit 0.
    const ProcessResult again = RunProcess({KESTRUNE_PROGRAM, "--repair", tree.string()});
    EXPECT_EQ(again.exit_code, 0) << again.output;
    EXPECT_EQ(again.output, "checked 1 archive in " + tree.string() +
                                ": 0 interrupted saves rolled back, 0 problems left\n");
}

}  // namespace
