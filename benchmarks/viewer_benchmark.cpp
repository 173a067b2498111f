// How fast the viewer opens a page from a large archive: a 2 GB archive of many saved pages is
// built once in a temporary folder (removed afterwards) with the project's ZIP library, one page
// indexed, and the page and its image read straight from the archive: first with the archive's
// directory still unread, then again with it kept, and then over HTTP from the viewer's server as
// a browser asks for them. Run by hand:
//
//   build/benchmarks/viewer_benchmark [--repeats=N] [--large-mb=N] [--folder=PATH]

#include <fcntl.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "dz_ez32/dz_ez32.h"
#include "index/index_updates.h"
#include "index/page_index.h"
#include "page_fixture.h"
#include "viewer/http_server.h"
#include "viewer/serve_process.h"
#include "viewer/viewer.h"
#include "viewer/zip_entry_reader.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Each filler save: a page of 256 incompressible files of 256 KiB (64 MiB), stored.
constexpr int kFillerFiles = 256;
constexpr std::size_t kFillerFileSize = 256 << 10;

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

struct Figures {
    double median = 0;
    double worst = 0;
};

Figures Time(int repeats, const std::function<bool()>& step) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const auto start = Clock::now();
        if (!step()) {
            std::fprintf(stderr, "a read failed\n");
            std::exit(1);
        }
        times.push_back(Milliseconds(Clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

bool Add(const fs::path& archive, const fs::path& folder, int level) {
    const int result = AddFolder(archive, folder, level);
    if (result != DZ_OK) std::fprintf(stderr, "adding failed: %s\n", dziperrortext(result));
    fs::remove_all(folder);
    return result == DZ_OK;
}

}  // namespace

int main(int argc, char** argv) {
    int repeats = 50;
    std::uint64_t large_mb = 2048;
    fs::path base = fs::temp_directory_path();
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("--repeats=")) {
            repeats = std::max(1, std::atoi(argv[i] + 10));
        } else if (argument.starts_with("--large-mb=")) {
            large_mb = std::max(1, std::atoi(argv[i] + 11));
        } else if (argument.starts_with("--folder=")) {
            base = argv[i] + 9;
        } else {
            std::fprintf(stderr, "usage: %s [--repeats=N] [--large-mb=N] [--folder=PATH]\n",
                         argv[0]);
            return 2;
        }
    }
    std::string pattern = (base / "kestrune-viewer-benchmark-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work(pattern);
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> cleanup(
        &work, [](const fs::path* folder) {
            std::error_code ignored;
            fs::remove_all(*folder, ignored);
        });
    const fs::path folder = work / "Archives";
    const fs::path archive = folder / "INTERNET" / "INTERNET_.ZIP";
    fs::create_directories(archive.parent_path());

    // The page to open is saved first, then the archive grows beyond it, save after save.
    const auto build_start = Clock::now();
    WritePage(work / "page", "Page", 8, 64 << 10, 1);
    if (!Add(archive, work / "page", -1)) return 1;
    for (unsigned save = 0; fs::file_size(archive) < (large_mb << 20); ++save) {
        const fs::path filler = work / ("filler" + std::to_string(save));
        WritePage(filler, "Filler" + std::to_string(save), kFillerFiles, kFillerFileSize, save + 2);
        if (!Add(archive, filler, 0)) return 1;
    }
    const double build_seconds = Milliseconds(Clock::now() - build_start) / 1000;

    const fs::path database = work / PageIndex::kFileName;
    const Status added = AddSavedPage(database, archive.string(), "Page.htm", "Page", "");
    if (!added.ok()) {
        std::fprintf(stderr, "indexing failed: %s\n", added.message().c_str());
        return 1;
    }
    Result<std::unique_ptr<PageIndex>> index = PageIndex::Open(database);
    if (!index.ok()) return 1;

    // The first open reads the directory; later ones find it kept.
    ZipArchiveCache archives;
    const auto cold_start = Clock::now();
    const Result<bool> first = archives.HasEntry(archive, "Page.htm");
    const Result<std::string> first_page = archives.ReadEntry(archive, "Page.htm");
    const double cold = Milliseconds(Clock::now() - cold_start);
    if (!first.ok() || !first_page.ok()) {
        std::fprintf(stderr, "cannot read the page: %s\n", first_page.status().message().c_str());
        return 1;
    }
    std::size_t entries = 0;
    {
        const UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
        const Result<ZipDirectory> directory = ReadZipDirectory(fd.get(), fs::file_size(archive));
        if (directory.ok()) entries = directory.value().entries.size();
    }
    const Figures page =
        Time(repeats, [&] { return archives.ReadEntry(archive, "Page.htm").ok(); });
    const Figures image =
        Time(repeats, [&] { return archives.ReadEntry(archive, "Page_files/r0.bin").ok(); });

    // As the browser asks: over HTTP from the viewer's own server, in a fresh viewer whose first
    // request reads the directory.
    ZipArchiveCache served_archives;
    Viewer viewer(*index.value(), served_archives, std::string(32, '5'));
    Result<std::unique_ptr<ViewerServer>> server = ViewerServer::Listen(viewer, 0);
    if (!server.ok()) return 1;
    std::atomic<bool> stop{false};
    std::thread serving([&] { server.value()->Run([&] { return stop.load(); }); });
    const std::string home = viewer.HomePath();
    const std::uint16_t port = server.value()->port();
    const auto http_cold_start = Clock::now();
    const ViewerReply reply = RawGet(port, home + "page/1/Page.htm");
    const double http_cold = Milliseconds(Clock::now() - http_cold_start);
    const Figures http_page =
        Time(repeats, [&] { return RawGet(port, home + "page/1/Page.htm").status == 200; });
    const Figures http_image = Time(
        repeats, [&] { return RawGet(port, home + "page/1/Page_files/r0.bin").status == 200; });
    stop = true;
    serving.join();
    if (reply.status != 200) {
        std::fprintf(stderr, "the viewer answered %d\n", reply.status);
        return 1;
    }

    std::printf("archive: %.2f GB, %zu entries (built in %.0f s)\n",
                static_cast<double>(fs::file_size(archive)) / 1e9, entries, build_seconds);
    std::printf("first open of the page (reads the directory): %.2f ms\n", cold);
    std::printf("page (%zu bytes), directory kept: median %.3f ms, worst %.3f ms of %d\n",
                first_page.value().size(), page.median, page.worst, repeats);
    std::printf("image (64 KiB), directory kept: median %.3f ms, worst %.3f ms of %d\n",
                image.median, image.worst, repeats);
    std::printf("over HTTP, first request: %.2f ms\n", http_cold);
    std::printf(
        "over HTTP, page: median %.3f ms, worst %.3f ms; image: median %.3f ms, "
        "worst %.3f ms\n",
        http_page.median, http_page.worst, http_image.median, http_image.worst);
    return 0;
}
