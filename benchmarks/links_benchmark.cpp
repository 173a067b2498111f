// Time of the line reader, the URL rules and the link pass against the size of their input. Each
// pass must stay linear: the "Big O" line that Google Benchmark prints should read N.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "links/line_reader.h"
#include "links/link_pass.h"
#include "links/page_context.h"
#include "links/url_resolution.h"
#include "platform/url_cache.h"

namespace {

// A page of ordinary lines with an inline script every tenth line, `bytes` long.
std::string PageText(size_t bytes) {
    std::string text;
    for (int line = 0; text.size() < bytes; ++line) {
        if (line % 10 == 0) {
            text += "<script>if (a --> b) { document.write('x'); }</script>\r\n";
        } else {
            text += "<p class=\"c\"><a href=\"page.htm\">Some linked text</a> and more.</p>\r\n";
        }
    }
    return text;
}

// A minified page: everything on one line, thousands of script blocks.
std::string OneLinePage(size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += "<div>x</div><SCRIPT>f(1)--></SCRIPT>";
    return text;
}

void ReadAllLines(benchmark::State& state, std::string (*make_page)(size_t)) {
    const std::string page = make_page(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        PageContext context;
        TextCursor cursor = page;
        size_t total = 0;
        while (!cursor.empty()) total += ReadHtmlLine(cursor, true, context).size();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
    state.SetComplexityN(state.range(0));
}

void BM_ReadHtmlLine_ManyLines(benchmark::State& state) { ReadAllLines(state, PageText); }
void BM_ReadHtmlLine_OneLine(benchmark::State& state) { ReadAllLines(state, OneLinePage); }

void BM_CollapseParentSegments(benchmark::State& state) {
    const size_t segments = static_cast<size_t>(state.range(0));
    std::string url = "http://host/";
    for (size_t i = 0; i < segments; ++i) url += "a/";
    for (size_t i = 0; i < segments; ++i) url += "../";
    for (auto _ : state) {
        std::string copy = url;
        CollapseParentSegments(copy);
        benchmark::DoNotOptimize(copy);
    }
    state.SetComplexityN(state.range(0));
}

// A browser cache that holds every style sheet and answers at once.
class InstantCache : public UrlCache {
  public:
    std::optional<std::string> CachedContent(const std::string&) override {
        return std::string("body { margin: 0 }");
    }
};

// A fresh folder, removed with its content when the object goes.
class ScratchWorkFolder {
  public:
    ScratchWorkFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrune-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        path_ = pattern;
    }
    ~ScratchWorkFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    ScratchWorkFolder(const ScratchWorkFolder&) = delete;
    ScratchWorkFolder& operator=(const ScratchWorkFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// One KB of minified markup holding one link: mostly relative page links, some absolute and
// in-page ones, and every sixteenth a style sheet the cache holds.
std::string LinkBlock(size_t index) {
    std::string block = "<div class=\"item\">";
    const std::string number = std::to_string(index);
    if (index % 16 == 0) {
        block +=
            "<link rel=\"stylesheet\" href=\"../css/s" + std::to_string(index % 64) + ".css\">";
    } else if (index % 4 == 1) {
        block += "<a href=\"https://cdn.example/p/" + number + ".htm\">";
    } else if (index % 8 == 2) {
        block += "<a href=\"#section" + number + "\">";
    } else {
        block += "<a HREF=\"articles/" + number + "/index.htm?a=1&amp;b=2\">";
    }
    block += "Some linked text</a><p>";
    while (block.size() < 1020) block += "Lorem ipsum dolor sit amet. ";
    block.resize(1020);
    block += "</p>";
    return block;
}

// A minified page: one line of `bytes`, one link per KB.
std::string OneLineLinkPage(size_t bytes) {
    std::string text;
    for (size_t i = 0; text.size() < bytes; ++i) text += LinkBlock(i);
    return text;
}

// The same markup in lines of one KB.
std::string LinkPageOfLines(size_t bytes) {
    std::string text;
    for (size_t i = 0; text.size() < bytes; ++i) text += LinkBlock(i) + "\r\n";
    return text;
}

void RewriteAllLines(benchmark::State& state, std::string (*make_page)(size_t)) {
    const std::string page = make_page(static_cast<size_t>(state.range(0)));
    const ScratchWorkFolder work_folder;
    std::filesystem::create_directory(work_folder.path() / "page_files");
    InstantCache cache;
    DocumentStore store(work_folder.path(), "page_files", &cache, nullptr);
    const DocumentResources resources{"http://host/docs/guide/page.htm", "page_files", false,
                                      &store};
    size_t total = 0;
    for (auto _ : state) {
        PageContext context{.SiteRoot = "http://host"};
        TextCursor cursor = page;
        total = 0;
        while (!cursor.empty()) total += RewriteHrefLinks(cursor, context, resources).size();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
    state.SetComplexityN(state.range(0));
    // Above 1: the links did grow into absolute URLs.
    state.counters["out/in"] = static_cast<double>(total) / static_cast<double>(page.size());
}

void BM_RewriteHrefLinks_OneLine(benchmark::State& state) {
    RewriteAllLines(state, OneLineLinkPage);
}
void BM_RewriteHrefLinks_ManyLines(benchmark::State& state) {
    RewriteAllLines(state, LinkPageOfLines);
}

}  // namespace

BENCHMARK(BM_RewriteHrefLinks_OneLine)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Arg(16 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_RewriteHrefLinks_ManyLines)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadHtmlLine_ManyLines)->RangeMultiplier(4)->Range(1 << 16, 1 << 24)->Complexity();
BENCHMARK(BM_ReadHtmlLine_OneLine)->RangeMultiplier(4)->Range(1 << 16, 1 << 24)->Complexity();
BENCHMARK(BM_CollapseParentSegments)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity();

BENCHMARK_MAIN();
