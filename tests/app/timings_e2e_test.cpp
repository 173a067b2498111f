// `kestrune --open --timings` against its own headless Chromium on a page of a loopback server:
// the times of every stage of a real save, on standard error.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/file_bytes.h"
#include "testsupport/loopback_http_server.h"
#include "testsupport/marked_png.h"
#include "testsupport/scoped_temp_dir.h"
#include "testsupport/zip_readers.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct ProgramRun {
    int status = -1;  // the exit status; -1 when the program did not exit by itself
    std::string out;
    std::string err;
};

// Runs kestrune with `arguments` and waits for it, its standard input from /dev/null and its
// output into files (so that standard error is no terminal).
ProgramRun RunKestrune(const std::vector<std::string>& arguments, const fs::path& folder) {
    std::vector<std::string> argv = {KESTRUNE_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (std::string& argument : argv) args.push_back(argument.data());
    args.push_back(nullptr);
    const fs::path out = folder / "out.txt";
    const fs::path err = folder / "err.txt";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &files, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    ProgramRun run;
    if (spawned != 0) return run;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.out = ReadFileBytes(out);
    run.err = ReadFileBytes(err);
    return run;
}

// The stage names of the timing lines of `err`, in order: the lines that start with two blanks
// and end with a time in seconds.
std::vector<std::string> TimedStages(const std::string& err) {
    std::vector<std::string> stages;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("  ")) continue;
        const std::size_t figure = line.find(" s", line.find_first_of("0123456789"));
        if (figure == line.npos) continue;
        std::string name = line.substr(2, line.find_first_of("0123456789") - 2);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        stages.push_back(name);
    }
    return stages;
}

TEST(TimingsE2eTest, ARealSaveReportsTheTimeOfEveryStage) {
    LoopbackHttpServer site;
    site.Serve("/page.htm", {.body = "<!DOCTYPE html><html><head><title>Kestrels</title></head>"
                                     "<body><img src=\"kestrel.png\"><img src=\"gone.png\">"
                                     "<p>Hovering</p></body></html>",
                             .headers = "Content-Type: text/html\r\n"});
    site.Serve("/kestrel.png",
               {.body = MarkedPng("kestrel"), .headers = "Content-Type: image/png\r\n"});
    const ScopedTempDir temp;
    const fs::path archives = temp.path() / "archives";
    fs::create_directories(archives);

    const ProgramRun run = RunKestrune(
        {"--open", site.Url("/page.htm"), "--folder", archives.string(), "--timings"}, temp.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(TimedStages(run.err),
              (std::vector<std::string>{"connect", "read", "passes", "fetching", "packing",
                                        "contents file", "search index", "total"}))
        << run.err;
    EXPECT_NE(run.err.find("Time taken:\n"), std::string::npos) << run.err;
    // The fetching line's counts: never more come in than were asked for.
    const std::size_t counts = run.err.find(" s (");
    ASSERT_NE(counts, std::string::npos) << run.err;
    int from_cache = -1, from_network = -1, failed = -1, total = -1;
    ASSERT_EQ(std::sscanf(run.err.c_str() + counts,
                          " s (%d from cache, %d from network, %d failed, of %d)", &from_cache,
                          &from_network, &failed, &total),
              4)
        << run.err;
    EXPECT_LE(from_cache + from_network + failed, total);
    // Standard error is no terminal: no progress line.
    EXPECT_EQ(run.err.find('\r'), std::string::npos);
    // The page was saved as without --timings: the two lines of standard output, a sound archive.
    std::istringstream out(run.out);
    std::string archive;
    std::getline(out, archive);
    ASSERT_TRUE(fs::exists(archive)) << run.out;
    EXPECT_TRUE(CheckWithReaders(archive).ok);
}

}  // namespace
