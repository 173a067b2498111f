// Speed of a whole page save against the size of the page, through an in-memory document whose
// cache answers at once. Pages served today are often one line of several megabytes; the time must
// grow in proportion to the page. Reports bytes per second for each size.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <string>

#include "capture/page_save.h"
#include "platform/curl/curl_url_parser.h"
#include "platform/resource_downloader.h"
#include "platform/url_cache.h"
#include "testsupport/fake_document.h"
#include "testsupport/recording_user_interface.h"
#include "testsupport/scoped_temp_dir.h"

namespace {

class InstantCache : public UrlCache {
  public:
    std::optional<std::string> CachedContent(const std::string&) override {
        return std::string("GIF89a\x01\x00\x01\x00", 10);
    }
};

class NoDownloads : public ResourceDownloader {
  public:
    std::string DownloadResource(const std::string&, const std::filesystem::path&) override {
        return {};
    }
};

// About 1 KB of markup holding one link and one image; `distinct_images` names cycle.
std::string Block(std::size_t index, std::size_t distinct_images) {
    const std::string n = std::to_string(index);
    return "<div class=\"item\"><a href=\"articles/" + n + "/index.html\">Article " + n +
           "</a><img src=\"img/picture" + std::to_string(index % distinct_images) +
           ".gif\" alt=\"\"><p>" + std::string(880, 'x') + "</p></div>";
}

std::string Page(std::size_t bytes, bool one_line, std::size_t distinct_images) {
    std::string page = "<html><head><title>t</title></head><body>";
    for (std::size_t i = 0; page.size() < bytes; ++i) {
        page += Block(i, distinct_images);
        if (!one_line) page += "\r\n";
    }
    return page + "</body></html>";
}

void SaveGeneratedPage(benchmark::State& state, bool one_line, std::size_t distinct_images) {
    const std::string html =
        Page(static_cast<std::size_t>(state.range(0)) << 20, one_line, distinct_images);
    const ScopedTempDir work;
    InstantCache cache;
    NoDownloads downloads;
    RecordingUserInterface ui;
    const CurlUrlParser url_parser;
    const CaptureServices services{ui, downloads, url_parser, [](std::chrono::milliseconds) {}};
    for (auto _ : state) {
        auto document = FakeDocument::WithHtml("http://host/dir/page.htm", "Page", html);
        document->cache = &cache;
        const std::string page_file =
            SavePage(std::move(document), work.path(), false, "page", false, services);
        if (page_file.empty()) state.SkipWithError("the save failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

// Images repeat on real pages (icons, spacers): 64 names, each stored once and then reused.
void BM_SavePage_OneLine(benchmark::State& state) { SaveGeneratedPage(state, true, 64); }
void BM_SavePage_NormalLines(benchmark::State& state) { SaveGeneratedPage(state, false, 64); }
// Every image its own file: the cost of writing thousands of files shows here.
void BM_SavePage_OneLineDistinctImages(benchmark::State& state) {
    SaveGeneratedPage(state, true, 1 << 30);
}

}  // namespace

BENCHMARK(BM_SavePage_OneLine)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePage_NormalLines)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePage_OneLineDistinctImages)->Arg(16)->Unit(benchmark::kMillisecond);

// glibc gives large buffers back to the system when they are freed, or keeps them for the next
// allocation, by thresholds that lie between 4 and 16 MB: at one size every iteration would take
// fresh memory (and pay a page fault per 4 KiB, dear on a virtual machine) while at the other it
// reuses the last one's. Keeping freed memory at every size measures every size alike: the cost
// of the passes. Set KESTRUNE_BENCH_DEFAULT_MALLOC=1 to measure with glibc's own thresholds.
int main(int argc, char** argv) {
    if (std::getenv("KESTRUNE_BENCH_DEFAULT_MALLOC") == nullptr) {
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
