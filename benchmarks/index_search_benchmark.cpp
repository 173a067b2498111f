// Time of a search of the page index over 100,000 saved pages, as the viewer asks it (the best 20
// with their snippets). The index is made once, in a temporary folder, from generated pages whose
// words follow a long-tailed distribution like a language's; the figures are per query.
//   build/benchmarks/index_search_benchmark [--benchmark_...]
// Making the index takes a minute or so and about 300 MB of the temporary folder.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "index/page_index.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPages = 100000;
constexpr int kVocabulary = 50000;
constexpr int kResults = 20;

// Word number `rank` of the vocabulary: letters only, so that the tokenizer keeps it whole.
std::string Word(int rank) {
    std::string word;
    do {
        word += static_cast<char>('a' + rank % 26);
        rank /= 26;
    } while (rank > 0);
    return word + "x";
}

// A word drawn so that the word of rank r comes about 1/r as often as the first (Zipf).
int DrawRank(std::mt19937& random) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    return static_cast<int>(std::pow(static_cast<double>(kVocabulary), unit(random))) - 1;
}

class BenchmarkIndex {
  public:
    BenchmarkIndex() {
        char pattern[] = "/tmp/kestrune-index-benchmark-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) std::abort();
        folder_ = pattern;
        Result<std::unique_ptr<PageIndex>> opened = PageIndex::Open(folder_ / "index.sqlite");
        if (!opened.ok()) {
            std::fprintf(stderr, "%s\n", opened.status().message().c_str());
            std::abort();
        }
        index_ = std::move(opened).value();
        const auto start = std::chrono::steady_clock::now();
        std::mt19937 random(16);
        std::uniform_int_distribution<int> length(60, 240);
        for (int i = 0; i < kPages; ++i) {
            IndexedPage page{.archive_path = "/archives/Internet/INTERNET_" +
                                             std::to_string(100000 + i / 20) + ".ZIP",
                             .entry_name = "page_" + std::to_string(i) + ".htm",
                             .title = "",
                             .url = "https://example.org/" + std::to_string(i),
                             .folder = "/archives/",
                             .subfolder = "INTERNET",
                             .period = ArchivePeriod::kDaily,
                             .saved = "2026-12-13 10:00:00",
                             .text = ""};
            for (int w = 0; w < 6; ++w) page.title += Word(DrawRank(random)) + " ";
            const int words = length(random);
            for (int w = 0; w < words; ++w) page.text += Word(DrawRank(random)) + " ";
            if (Status added = index_->Add(page); !added.ok()) {
                std::fprintf(stderr, "%s\n", added.message().c_str());
                std::abort();
            }
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "Indexed %d generated pages in %.1f s (%.0f pages/s).\n", kPages,
                     seconds, kPages / seconds);
    }
    ~BenchmarkIndex() {
        index_.reset();
        std::error_code error;
        fs::remove_all(folder_, error);
    }

    PageIndex& index() { return *index_; }

  private:
    fs::path folder_;
    std::unique_ptr<PageIndex> index_;
};

BenchmarkIndex& Shared() {
    static BenchmarkIndex index;
    return index;
}

void Search(benchmark::State& state, const std::string& query) {
    PageIndex& index = Shared().index();
    std::size_t hits = 0;
    for (auto _ : state) {
        Result<std::vector<SearchHit>> found = index.Search(query, kResults);
        if (!found.ok()) {
            state.SkipWithError(found.status().message().c_str());
            return;
        }
        hits = found.value().size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["hits"] = static_cast<double>(hits);
}

// The commonest word is in nearly every page: every match must be ranked.
BENCHMARK_CAPTURE(Search, commonest_word, Word(0))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, common_word, Word(20))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, rare_word, Word(30000))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, two_words, Word(40) + " " + Word(300))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, phrase, "\"" + Word(0) + " " + Word(1) + "\"")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, prefix, Word(1000).substr(0, 2) + "*")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, no_match, std::string("absentword"))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
