// Speed of a whole page save against the size of the page, through an in-memory document whose
// cache answers at once. Pages served today are often one line of several megabytes; the time must
// grow in proportion to the page. Reports bytes per second for each size: a rate that falls as the
// page grows shows a pass that reads parts of the page more than once.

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

// Style sheets are small sheets that refer to a picture and import one more sheet; everything
// else is a picture.
class InstantCache : public UrlCache {
  public:
    std::optional<std::string> CachedContent(const std::string& url) override {
        if (url.ends_with("/more.css")) return std::string("b { background: url(dot.gif) }");
        if (url.ends_with(".css")) {
            return std::string("@import url(more.css);\np { background: url(img/sheet.gif) }");
        }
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

// About 1 KB of the parts of a page of today: responsive images, a picture element, style in
// attributes and in a style element (with url() and @import), a video poster, an SVG image.
std::string ModernBlock(std::size_t index, std::size_t distinct_images) {
    const std::string n = std::to_string(index);
    const std::string image = "img/picture" + std::to_string(index % distinct_images);
    return "<div class=\"item\" style=\"background: url(" + image +
           "-bg.gif)\"><a href=\"articles/" + n + "/index.html\">Article " + n +
           "</a><picture><source srcset=\"" + image + ".webp 1x, " + image +
           "-2x.webp 2x\" type=\"image/webp\"><img src=\"" + image + ".gif\" srcset=\"" + image +
           "-480.gif 480w, " + image +
           "-960.gif 960w\" sizes=\"50vw\" alt=\"\"></picture><style>@import url(\"sheet" +
           std::to_string(index % distinct_images) + ".css\"); .i" + n + " { background: url(\"" +
           image + "-style.gif\") }</style><video poster=\"" + image +
           "-poster.gif\"></video><svg width=\"1\" height=\"1\"><image href=\"" + image +
           ".svg\"/></svg><p>" + std::string(360, 'x') + "</p></div>";
}

std::string Page(std::size_t bytes, bool one_line, std::size_t distinct_images,
                 std::string (*block)(std::size_t, std::size_t)) {
    std::string page = "<html><head><title>t</title></head><body>";
    for (std::size_t i = 0; page.size() < bytes; ++i) {
        page += block(i, distinct_images);
        if (!one_line) page += "\r\n";
    }
    return page + "</body></html>";
}

void SaveHtml(benchmark::State& state, const std::string& html, bool modern_parts = true) {
    const ScopedTempDir work;
    InstantCache cache;
    NoDownloads downloads;
    RecordingUserInterface ui;
    const CurlUrlParser url_parser;
    CaptureServices services{ui, downloads, url_parser, [](std::chrono::milliseconds) {}};
    services.modern_parts = modern_parts;
    for (auto _ : state) {
        auto document = FakeDocument::WithHtml("http://host/dir/page.htm", "Page", html);
        document->cache = &cache;
        const std::string page_file =
            SavePage(std::move(document), work.path(), false, "page", false, services);
        if (page_file.empty()) state.SkipWithError("the save failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
    // Time per byte of the page: the same at every size when the passes are linear.
    state.counters["time_per_byte"] =
        benchmark::Counter(static_cast<double>(state.iterations() * html.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void SaveGeneratedPage(benchmark::State& state, bool one_line, std::size_t distinct_images) {
    SaveHtml(state, Page(static_cast<std::size_t>(state.range(0)) << 20, one_line, distinct_images,
                         Block));
}

// Images repeat on real pages (icons, spacers): 64 names, each stored once and then reused.
void BM_SavePage_OneLine(benchmark::State& state) { SaveGeneratedPage(state, true, 64); }
void BM_SavePage_NormalLines(benchmark::State& state) { SaveGeneratedPage(state, false, 64); }
// Every image its own file: the cost of writing thousands of files shows here.
void BM_SavePage_OneLineDistinctImages(benchmark::State& state) {
    SaveGeneratedPage(state, true, 1 << 30);
}

// The page of today, with its parts stored (range(1) = 1) or written by the classic rules alone.
void BM_SavePage_Modern(benchmark::State& state) {
    SaveHtml(state, Page(static_cast<std::size_t>(state.range(0)) << 20, false, 64, ModernBlock),
             state.range(1) != 0);
}

// Markup that never ends what it opens, where a pass reading ahead for the end could read the
// rest of the page again for every tag; range(1) is the page size in units of 8 KB.
enum Unclosed {
    kTagPerLine,       // lines of a known tag whose ">" never comes
    kQuotePerLine,     // the first line opens a value whose quote never closes, then tags
    kUnquotedSources,  // images whose source is not in double quotes: no SRC=" anywhere
    kUnendedValue,     // one line: a background value with no end holding many more
    kFarTagEnd,        // lines of a known tag whose ">" comes only at the end of the page
};

std::string UnclosedPage(Unclosed kind, std::size_t bytes) {
    std::string page = "<html><body>";
    if (kind == kQuotePerLine) page += "<img alt=\"";
    if (kind == kUnendedValue) page += "<td background=";
    for (std::size_t i = 0; page.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        switch (kind) {
            case kTagPerLine:
                page += "<img srcset=\"i" + n + ".gif 1x\" alt=x\r\n";
                break;
            case kQuotePerLine:
                page += "<video poster=i" + n + ".gif title=x\r\n";
                break;
            case kUnquotedSources:
                page += "<img src=i" + n + ".gif><frame src=f" + n + ".htm><p>text</p>\r\n";
                break;
            case kUnendedValue:
                page += "x" + n + "background=y";
                break;
            case kFarTagEnd:
                page += "<video title=v" + n + "\r\n";
                break;
        }
    }
    return kind == kFarTagEnd ? page + ">" : page;
}

void BM_SavePage_Unclosed(benchmark::State& state) {
    SaveHtml(state, UnclosedPage(static_cast<Unclosed>(state.range(0)),
                                 static_cast<std::size_t>(state.range(1)) << 13));
}

}  // namespace

BENCHMARK(BM_SavePage_Modern)
    ->Args({1, 1})
    ->Args({4, 1})
    ->Args({1, 0})
    ->Args({4, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePage_Unclosed)
    ->ArgsProduct({{kTagPerLine, kQuotePerLine, kUnquotedSources, kUnendedValue, kFarTagEnd},
                   {1, 4, 16}})
    ->Unit(benchmark::kMillisecond);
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
