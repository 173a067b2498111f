// The program archiving a loopback page from Firefox: a headless Firefox of its own for --open,
// chosen with --browser or $KESTRUNE_BROWSER, and the user's Firefox looked for where nothing
// answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/file_bytes.h"
#include "testsupport/loopback_http_server.h"
#include "testsupport/marked_png.h"
#include "testsupport/scoped_environment.h"
#include "testsupport/scoped_temp_dir.h"
#include "testsupport/zip_readers.h"

namespace {

TEST(FirefoxOpenE2eTest, ArchivesALoopbackPageWithItsPictureFromTheBrowser) {
    // Each case names Firefox one way only: either as options appended to the command, or as the
    // $KESTRUNE_BROWSER value.
    struct Case {
        const char* what;
        std::vector<std::string> options;
        const char* environment;  // $KESTRUNE_BROWSER
    };
    const Case cases[] = {
        {"--browser", {"--browser", "firefox"}, ""},
        {"$KESTRUNE_BROWSER", {}, "Firefox"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop, so it is destroyed at the end of each case and one case's
        // setting is gone before the next case starts.
        ScopedEnvironment environment;
        environment.Set("KESTRUNE_BROWSER", c.environment);
        LoopbackHttpServer server;
        const std::string picture = MarkedPng("firefox-open");
        // The max-age header lets the browser reuse the picture it already fetched. The single
        // load counted at the end relies on that.
        server.Serve("/pic.png", {.body = picture,
                                  .headers = "Content-Type: image/png\r\n"
                                             "Cache-Control: max-age=3600\r\n"});
        // The title holds non-ASCII UTF-8 bytes, matching the charset the page declares.
        server.Serve("/page.html",
                     {.body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                              "<title>Loopback \xC3\x86r\xC3\xB8</title></head>\n"
                              "<body><p>Hello</p>\n<img src=\"pic.png\"></body></html>\n"});
        ScopedTempDir folder;
        // The subfolder is made beforehand, and the archive is looked for inside it as TOPIC_.ZIP.
        std::filesystem::create_directories(folder.path() / "TOPIC");
        std::vector<std::string> command = {KESTRUNE_PROGRAM,
                                            "--open",
                                            server.Url("/page.html"),
                                            "--folder",
                                            folder.path().string(),
                                            "--subfolder",
                                            "TOPIC",
                                            "--period",
                                            "permanent"};
        // The options go after the fixed arguments. In the environment case nothing is added.
        command.insert(command.end(), c.options.begin(), c.options.end());

        const ProcessResult run = RunProcess(command);

        ASSERT_EQ(run.exit_code, 0) << run.output;
        const std::string archive = (folder.path() / "TOPIC" / "TOPIC_.ZIP").string();
        // A failed check stops the case, because every later step reads the entries or the file.
        const ReaderVerdict verdict = CheckWithReaders(archive);
        ASSERT_TRUE(verdict.ok) << verdict.failures;
        const std::vector<std::string> names = EntryNames(verdict.entries);
        // At least one entry must end in .htm: the saved page.
        EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const std::string& name) {
            return name.ends_with(".htm");
        })) << testing::PrintToString(names);
        ScopedTempDir extracted;
        // Extracting lets pic.png be found and compared byte for byte, wherever it sits in the
        // tree.
        ASSERT_EQ(RunProcess({"unzip", "-q", archive, "-d", extracted.path().string()}).exit_code,
                  0);
        bool found = false;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(extracted.path())) {
            if (entry.path().filename() != "pic.png") continue;
            found = true;
            EXPECT_EQ(ReadFileBytes(entry.path()), picture);
        }
        EXPECT_TRUE(found) << testing::PrintToString(names);
        // One load of the picture: the browser's. The archive's copy came from the browser.
        std::size_t picture_loads = 0;
        // Each matching request adds one, since the bool converts to 1. A count of 1 means the
        // program never fetched the picture itself.
        for (const auto& request : server.Requests()) picture_loads += request.target == "/pic.png";
        EXPECT_EQ(picture_loads, 1u);
    }
}

// Nothing answers where Firefox is looked for when it is not running, and just as when it runs
// without the remote port: the user is told how to start it.
TEST(FirefoxOpenE2eTest, AFirefoxThatDoesNotAnswerIsAClearFailure) {
    // A loopback port that refuses connections, so nothing answers at the --devtools address.
    RefusingLoopbackPort port;
    ScopedTempDir folder;
    const std::string address = "127.0.0.1:" + std::to_string(port.port());

    const ProcessResult run =
        RunProcess({KESTRUNE_PROGRAM, "--batch", "--browser", "firefox", "--devtools", address,
                    "--folder", folder.path().string()});

    EXPECT_EQ(run.exit_code, 1);
    // The hint must name the same port number the user gave.
    EXPECT_NE(run.output.find("Firefox must be started with --remote-debugging-port " +
                              std::to_string(port.port())),
              std::string::npos)
        << run.output;
    // A failed run leaves the folder untouched: no archive and no partial file.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(FirefoxOpenE2eTest, AnUnknownBrowserIsRefused) {
    ScopedEnvironment environment;
    environment.Set("KESTRUNE_BROWSER", "netscape");
    // The URL is never expected to load. Only the exit code and the refusal message are checked.
    const ProcessResult run = RunProcess({KESTRUNE_PROGRAM, "--open", "http://127.0.0.1:1/"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.output.find("unknown browser \"netscape\""), std::string::npos) << run.output;
}

}  // namespace
