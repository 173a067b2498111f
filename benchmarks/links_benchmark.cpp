// Time of the line reader and the URL rules against the size of their input. Each pass must stay
// linear: the "Big O" line that Google Benchmark prints should read N.

#include <benchmark/benchmark.h>

#include <string>

#include "links/line_reader.h"
#include "links/page_context.h"
#include "links/url_resolution.h"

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
        g_page_context.InsideScript = false;
        TextCursor cursor = page;
        size_t total = 0;
        while (!cursor.empty()) total += ReadHtmlLine(cursor, true).size();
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

}  // namespace

BENCHMARK(BM_ReadHtmlLine_ManyLines)->RangeMultiplier(4)->Range(1 << 16, 1 << 24)->Complexity();
BENCHMARK(BM_ReadHtmlLine_OneLine)->RangeMultiplier(4)->Range(1 << 16, 1 << 24)->Complexity();
BENCHMARK(BM_CollapseParentSegments)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity();

BENCHMARK_MAIN();
