// The whole save of a page open in a real headless Chromium, as a person meets it: the program
// run with --batch on the tab, from its start to the archive and its contents entry, beside what
// Chromium itself takes for a one-file snapshot of the same tab (Page.captureSnapshot, MHTML) and
// for one bare read of the document's outer HTML. The pages are served on 127.0.0.1 by this
// program. Prints the medians of several runs, the ratios, and the peak memory of a save beside
// the page's text. Run by hand: build/benchmarks/whole_save_benchmark [--runs N] [PROGRAM...];
// with several programs (builds of kestrune to compare), each saves the same tabs in turn.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/devtools/devtools_browser.h"
#include "platform/devtools/devtools_client.h"
#include "platform/devtools/headless_chromium.h"
#include "testsupport/isolated_home.h"
#include "testsupport/loopback_http_server.h"
#include "testsupport/marked_png.h"
#include "testsupport/scoped_temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr milliseconds kLongCall = seconds(120);

struct BenchPage {
    std::string name;
    std::string target;  // the path the page is served at
    std::string html;
};

// `count` images named "<prefix><i>.png" under /img/, each answered after `delay`.
void ServeImages(LoopbackHttpServer& server, const std::string& prefix, int count,
                 milliseconds delay) {
    for (int i = 0; i < count; ++i) {
        const std::string name = prefix + std::to_string(i);
        server.Serve(
            "/img/" + name + ".png",
            {.body = MarkedPng(name), .headers = "Content-Type: image/png\r\n", .delay = delay});
    }
}

// A paragraph of about `bytes` of prose.
std::string Prose(std::size_t bytes) {
    static const std::string kWords =
        "The archive keeps what the reader saw, its pictures and its style, for later. ";
    std::string text;
    while (text.size() < bytes) text += kWords;
    return text;
}

// 50 images far below the fold, lazy: the tab never loads them, so the save downloads each.
BenchPage LazyImages() {
    std::string html =
        "<!DOCTYPE html><html><head><title>Lazy</title></head><body>\n"
        "<p>Top of the page.</p>\n<div style=\"height: 200000px\"></div>\n";
    for (int i = 0; i < 50; ++i) {
        html += "<p><img loading=\"lazy\" width=\"10\" height=\"10\" src=\"/img/lazy" +
                std::to_string(i) + ".png\" alt=\"\"></p>\n";
    }
    return {"50 lazy images, 50 ms each", "/lazy.html", html + "</body></html>\n"};
}

// A 2 MB article in lines, with 100 images the tab loaded.
BenchPage Article() {
    std::string html =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Article</title>"
        "</head><body><article>\n";
    const std::size_t paragraph = 2 * 1024 * 1024 / 100;
    for (int i = 0; i < 100; ++i) {
        html += "<h2>Part " + std::to_string(i) + "</h2>\n<p>" + Prose(paragraph / 2) + "</p>\n";
        html += "<figure><img width=\"10\" height=\"10\" src=\"/img/article" + std::to_string(i) +
                ".png\" alt=\"\"></figure>\n<p>" + Prose(paragraph / 2) + "</p>\n";
    }
    return {"2 MB article, 100 loaded images", "/article.html",
            html + "</article></body></html>\n"};
}

// A 13 MB page in one line with 400 image references.
BenchPage OneLine() {
    std::string html =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>One line</title>"
        "</head><body>";
    const std::size_t block = 13 * 1024 * 1024 / 400;
    for (int i = 0; i < 400; ++i) {
        html += "<div><img width=\"10\" height=\"10\" src=\"/img/line" + std::to_string(i) +
                ".png\" alt=\"\"><span>" + Prose(block) + "</span></div>";
    }
    return {"13 MB one-line page, 400 images", "/line.html", html + "</body></html>"};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct ChildRun {
    double seconds = 0;
    long peak_kib = 0;  // the child's ru_maxrss
    int exit_code = -1;
};

// Runs `argv` with its output thrown away; its time and peak resident memory.
ChildRun RunTimed(const std::vector<std::string>& argv) {
    std::fflush(stdout);
    const Clock::time_point start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        // Not freopen: that would flush this program's pending output a second time.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ChildRun run;
    if (pid < 0) return run;
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
    }
    run.seconds = SecondsSince(start);
    run.peak_kib = usage.ru_maxrss;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Calls `method` in `session`; the time it took, or a negative number on failure.
double TimedCall(DevToolsClient& client, const std::string& session, const std::string& method,
                 const nlohmann::json& params, std::size_t* text_size = nullptr) {
    const Clock::time_point start = Clock::now();
    const Result<nlohmann::json> answer = client.Call(method, params, session, kLongCall);
    const double taken = SecondsSince(start);
    if (!answer.ok()) {
        std::fprintf(stderr, "%s failed: %s\n", method.c_str(), answer.status().message().c_str());
        return -1;
    }
    if (text_size != nullptr) {
        const nlohmann::json value = answer.value().value("result", nlohmann::json::object());
        *text_size = value.value("value", std::string()).size();
    }
    return taken;
}

int Bench(int runs, const std::vector<std::string>& programs) {
    const IsolatedHome home;
    Result<std::unique_ptr<HeadlessChromium>> started = HeadlessChromium::Start();
    if (!started.ok()) {
        std::fprintf(stderr, "Chromium: %s\n", started.status().message().c_str());
        return 1;
    }
    const std::unique_ptr<HeadlessChromium> chromium = std::move(started).value();
    Result<std::unique_ptr<DevToolsBrowser>> connected =
        DevToolsBrowser::Connect(chromium->endpoint_url(), kLongCall);
    if (!connected.ok()) {
        std::fprintf(stderr, "DevTools: %s\n", connected.status().message().c_str());
        return 1;
    }
    DevToolsBrowser& browser = *connected.value();
    DevToolsClient& client = browser.client();

    LoopbackHttpServer server;
    ServeImages(server, "lazy", 50, milliseconds(50));
    ServeImages(server, "article", 100, milliseconds(0));
    ServeImages(server, "line", 400, milliseconds(0));
    const std::vector<BenchPage> pages = {LazyImages(), Article(), OneLine()};
    for (const BenchPage& page : pages) {
        server.Serve(page.target,
                     {.body = page.html, .headers = "Content-Type: text/html; charset=utf-8\r\n"});
    }

    std::printf("Whole save against Chromium's own snapshot, medians of %d runs (seconds)\n", runs);
    for (std::size_t i = 0; i < programs.size(); ++i) {
        std::printf("program %zu: %s\n", i + 1, programs[i].c_str());
    }
    std::printf("%-34s %3s %8s %9s %9s %9s %10s %8s %11s\n", "page", "pgm", "save", "snapshot",
                "outer", "save/snap", "save/outer", "text MB", "peak/limit");
    for (const BenchPage& page : pages) {
        const Result<std::string> tab = browser.OpenPage(server.Url(page.target), seconds(120));
        if (!tab.ok()) {
            std::fprintf(stderr, "%s: %s\n", page.name.c_str(), tab.status().message().c_str());
            return 1;
        }
        const Result<nlohmann::json> attached =
            client.Call("Target.attachToTarget", {{"targetId", tab.value()}, {"flatten", true}});
        if (!attached.ok()) return 1;
        const std::string session = attached.value().value("sessionId", std::string());

        std::vector<std::vector<double>> saves(programs.size());
        std::vector<double> snapshots;
        std::vector<double> outers;
        std::vector<long> peak_kib(programs.size(), 0);
        std::size_t text_size = 0;
        for (int run = 0; run < runs; ++run) {
            for (std::size_t program = 0; program < programs.size(); ++program) {
                const ScopedTempDir folder;
                std::filesystem::create_directories(folder.path() / "Bench");
                const ChildRun save =
                    RunTimed({programs[program], "--batch", "--devtools", chromium->endpoint_url(),
                              "--target", tab.value(), "--folder", folder.path().string(),
                              "--subfolder", "BENCH", "--period", "permanent"});
                if (save.exit_code != 0) {
                    std::fprintf(stderr, "%s: the save exited with %d\n", page.name.c_str(),
                                 save.exit_code);
                    return 1;
                }
                saves[program].push_back(save.seconds);
                peak_kib[program] = std::max(peak_kib[program], save.peak_kib);
            }
            snapshots.push_back(
                TimedCall(client, session, "Page.captureSnapshot", {{"format", "mhtml"}}));
            outers.push_back(TimedCall(
                client, session, "Runtime.evaluate",
                {{"expression", "document.documentElement.outerHTML"}, {"returnByValue", true}},
                &text_size));
        }
        const double snapshot = Median(snapshots);
        const double outer = Median(outers);
        const double text_mb = static_cast<double>(text_size) / (1024 * 1024);
        for (std::size_t program = 0; program < programs.size(); ++program) {
            const double save = Median(saves[program]);
            const double peak_mb = static_cast<double>(peak_kib[program]) / 1024;
            std::printf("%-34s %3zu %8.3f %9.3f %9.3f %9.2f %10.2f %8.1f %5.0f/%-5.0f\n",
                        page.name.c_str(), program + 1, save, snapshot, outer, save / snapshot,
                        save / outer, text_mb, peak_mb, 3 * text_mb + 60);
        }
        client.Call("Target.closeTarget", {{"targetId", tab.value()}});
    }
    std::printf("peak/limit: the save's peak resident memory in MB against 3 x text + 60 MB\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    std::vector<std::string> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            programs.push_back(arg);
        }
    }
    if (programs.empty()) programs.push_back(KESTRUNE_PROGRAM);
    return Bench(runs, programs);
}
