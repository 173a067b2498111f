// `kestrune serve`: its arguments, its state file, and the real program started twice over one
// data folder (the second finds the first), on 127.0.0.1.

#include "viewer/serve_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "index/page_index.h"
#include "testsupport/file_bytes.h"
#include "testsupport/scoped_environment.h"
#include "testsupport/scoped_temp_dir.h"
#include "viewer/serve_process.h"

namespace fs = std::filesystem;

namespace {

// Each row lists the arguments that follow "serve", together with the options expected, or nullopt
// when parsing must fail.
TEST(ServeCommandTest, ReadsItsArguments) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<ServeOptions> options;  // nothing: refused
    } cases[] = {
        {{}, ServeOptions{}},
        {{"--open"}, ServeOptions{.port = std::nullopt, .open = true}},
        {{"--port", "8080"}, ServeOptions{.port = 8080}},
        {{"--port=0", "--open"}, ServeOptions{.port = 0, .open = true}},
        {{"--port", "65535"}, ServeOptions{.port = 65535}},
        {{"--help"}, ServeOptions{.port = std::nullopt, .open = false, .help = true}},
        {{"--port"}, std::nullopt},
        {{"--port", ""}, std::nullopt},
        {{"--port", "65536"}, std::nullopt},
        {{"--port", "-1"}, std::nullopt},
        {{"--port", "+80"}, std::nullopt},
        {{"--port", "80x"}, std::nullopt},
        {{"--open=yes"}, std::nullopt},
        {{"--bind", "0.0.0.0"}, std::nullopt},
        {{"folder"}, std::nullopt},
    };
    for (const Case& test : cases) {
        std::string shown;
        // The arguments joined with spaces label each case in failure output.
        for (const std::string& argument : test.arguments) shown += argument + " ";
        SCOPED_TRACE(shown);
        const Result<ServeOptions> parsed = ParseServeArguments(test.arguments);
        // The parse error message is printed when a case is accepted or refused contrary to the
        // table.
        ASSERT_EQ(parsed.ok(), test.options.has_value()) << parsed.status().message();
        if (test.options) {
            EXPECT_EQ(parsed.value(), *test.options);
        }
    }
}

TEST(ServeCommandTest, StateFilesRoundTripAndDamagedOnesAreIgnored) {
    const ViewerState state{
        .port = 4242, .secret = "0123456789abcdef0123456789abcdef", .pid = 77, .start = 123456};
    EXPECT_EQ(ParseViewerState(ViewerStateText(state)), state);
    const std::string good = ViewerStateText(state);
    // The rejected texts are: empty, half of a good text, a good text with an extra port line in
    // front, a short secret, an upper-case secret, a port above 65535, a negative pid, and plain
    // junk.
    for (const std::string& bad : std::vector<std::string>{
             "", good.substr(0, good.size() / 2), std::string("port=0\n") + good,
             "port=4242\nsecret=short\npid=77\nstart=1\n",
             "port=4242\nsecret=0123456789ABCDEF0123456789ABCDEF\npid=77\nstart=1\n",
             "port=99999\nsecret=0123456789abcdef0123456789abcdef\npid=77\nstart=1\n",
             "port=4242\nsecret=0123456789abcdef0123456789abcdef\npid=-3\nstart=1\n",
             std::string("garbage")}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseViewerState(bad));
    }
    EXPECT_EQ(ViewerUrl(4242, state.secret),
              "http://127.0.0.1:4242/0123456789abcdef0123456789abcdef/");
}

TEST(ServeCommandTest, ASecondStartReusesTheRunningViewerAndOpensIt) {
    // The data folder comes from KESTRUNE_HOME, which the test run must set. The viewer keeps its
    // state file there.
    const fs::path data(std::getenv("KESTRUNE_HOME"));
    const ScopedTempDir bin;
    // xdg-open as the desktop has it, recording what it was asked to open.
    const fs::path opened = bin.path() / "opened.txt";
    // The script appends its first argument as one line to opened.txt, so the test can see which
    // address the program asked the desktop to open.
    WriteFileBytes(bin.path() / "xdg-open",
                   "#!/bin/sh\necho \"$1\" >> '" + opened.string() + "'\n");
    // owner_all includes the execute bit, which the shell needs to run the script.
    fs::permissions(bin.path() / "xdg-open", fs::perms::owner_all);
    ScopedEnvironment environment;
    // Putting the temporary folder first on PATH makes this fake opener win over any installed
    // one.
    environment.Set("PATH", bin.path().string() + ":" + std::getenv("PATH"));

    ServeProcess first(KESTRUNE_PROGRAM, {});
    ASSERT_TRUE(first.url().starts_with("http://127.0.0.1:")) << first.url();
    // The home address, which carries the secret, must answer 200 before the state file is
    // checked.
    EXPECT_EQ(RawGet(first.port(), first.home()).status, 200);
    const fs::path state_file = data / kViewerStateFile;
    const std::optional<ViewerState> state = ParseViewerState(ReadFileBytes(state_file));
    ASSERT_TRUE(state);
    EXPECT_EQ(ViewerUrl(state->port, state->secret), first.url());
    EXPECT_EQ(state->pid, first.pid());
    struct stat info {};
    ASSERT_EQ(::stat(state_file.c_str(), &info), 0);
    // The state file's permissions must be exactly owner read and write, 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);  // the secret is the user's alone
    EXPECT_EQ(RunningViewerUrl(data), first.url());

    // The second start must print the first viewer's address, exit with 0, and ask the opener for
    // that address.
    ServeProcess second(KESTRUNE_PROGRAM, {"--open"});
    EXPECT_EQ(second.url(), first.url());
    EXPECT_EQ(second.Wait(), 0);
    // The opener's write is polled for up to five seconds (50 tries, 100 ms apart) before the file
    // is checked.
    for (int i = 0; i < 50 && ReadFileBytes(opened).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(ReadFileBytes(opened), first.url() + "\n");

    // Stopped, the viewer takes its state with it; a later start makes a new secret.
    EXPECT_EQ(first.Stop(), 0);
    EXPECT_FALSE(fs::exists(state_file));
    EXPECT_FALSE(RunningViewerUrl(data));
    ServeProcess third(KESTRUNE_PROGRAM, {});
    EXPECT_TRUE(third.url().starts_with("http://127.0.0.1:"));
    // A new secret gives a new home path, and the old home is refused with 403.
    EXPECT_NE(third.home(), first.home());
    EXPECT_EQ(RawGet(third.port(), first.home()).status, 403);
}

TEST(ServeCommandTest, AStaleStateFileIsReplaced) {
    const fs::path data(std::getenv("KESTRUNE_HOME"));
    fs::create_directories(data);
    // A viewer that was killed: its process is gone.
    WriteFileBytes(
        data / kViewerStateFile,
        ViewerStateText({.port = 1, .secret = std::string(32, 'a'), .pid = 999999, .start = 1}));
    // The state file names port 1 and pid 999999; the new viewer must start anyway and overwrite
    // the file.
    ServeProcess viewer(KESTRUNE_PROGRAM, {});
    ASSERT_TRUE(viewer.url().starts_with("http://127.0.0.1:")) << viewer.url();
    // The rewritten state file now points to the viewer that is running.
    EXPECT_EQ(RunningViewerUrl(data), viewer.url());
}

// A saved page's address in the running viewer, as a save's notice offers it: only for a page the
// index holds, and only while the viewer runs.
TEST(ServeCommandTest, ASavedPageHasAnAddressInTheRunningViewer) {
    const fs::path data(std::getenv("KESTRUNE_HOME"));
    const std::string archive = "/srv/archives/Internet/INTERNET_050307.ZIP";
    // No viewer is running yet, so even a well-formed entry gets no address.
    EXPECT_FALSE(RunningViewerPageUrl(data, archive, "mail page.htm"));

    ServeProcess viewer(KESTRUNE_PROGRAM, {});
    ASSERT_TRUE(viewer.url().starts_with("http://127.0.0.1:")) << viewer.url();
    // The page is added to the same index file the running viewer reads.
    Result<std::unique_ptr<PageIndex>> index = PageIndex::Open(data / PageIndex::kFileName);
    ASSERT_TRUE(index.ok()) << index.status().message();
    IndexedPage page;
    page.archive_path = archive;
    page.entry_name = "mail page.htm";
    page.title = "Mail";
    page.folder = "/srv/archives/";
    page.subfolder = "INTERNET";
    ASSERT_TRUE(index.value()->Add(page).ok());
    const Result<std::optional<IndexedPage>> row =
        index.value()->FindEntry(archive, "mail page.htm");
    ASSERT_TRUE(row.ok() && row.value());

    // The address is the viewer's URL plus page/ID/ and the entry name with its space
    // percent-encoded.
    EXPECT_EQ(RunningViewerPageUrl(data, archive, "mail page.htm"),
              viewer.url() + "page/" + std::to_string(row.value()->id) + "/mail%20page.htm");
    // An entry the index lacks and an archive the index lacks both get no address.
    EXPECT_FALSE(RunningViewerPageUrl(data, archive, "other page.htm"));
    EXPECT_FALSE(
        RunningViewerPageUrl(data, "/srv/archives/Internet/INTERNET_050308.ZIP", "mail page.htm"));
    EXPECT_EQ(viewer.Stop(), 0);
    // Once the viewer is stopped, a page the index holds gets no address either.
    EXPECT_FALSE(RunningViewerPageUrl(data, archive, "mail page.htm"));
}

}  // namespace
