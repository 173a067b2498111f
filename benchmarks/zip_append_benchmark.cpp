// How long adding one page takes as an archive grows: a page of 50 incompressible files (about
// 2 MB) added to archives of 10 MB and of 2 GB, built once in a temporary folder that is removed
// afterwards. Appending in place should cost about the same in both. Run by hand:
//
//   build/benchmarks/zip_append_benchmark [--repeats=N] [--large-mb=N] [--folder=PATH]
//
// The archives are written with the library itself (stored, not deflated, to build them fast);
// the timed adds use the Save command's options and the default compression level.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "dz_ez32/dz_ez32.h"
#include "page_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPageFiles = 50;
constexpr std::size_t kPageFileSize = 2 * 1000 * 1000 / kPageFiles;
constexpr std::size_t kFillerFileSize = 8 << 20;

double Seconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// Grows `archive` to at least `megabytes` MB with incompressible stored files, at most 256 MB
// per save.
bool BuildArchive(const fs::path& archive, const fs::path& scratch, std::uint64_t megabytes) {
    const std::uint64_t target = megabytes << 20;
    const std::size_t file_size = std::min<std::uint64_t>(kFillerFileSize, target / 8);
    for (unsigned save = 0; !fs::exists(archive) || fs::file_size(archive) < target; ++save) {
        const std::uint64_t have = fs::exists(archive) ? fs::file_size(archive) : 0;
        const int files = static_cast<int>(
            std::min<std::uint64_t>(32, (target - have + file_size - 1) / file_size));
        const fs::path folder = scratch / ("filler" + std::to_string(save));
        WritePage(folder, "filler" + std::to_string(save), files, file_size, save + 1);
        const int result = AddFolder(archive, folder, 0);
        fs::remove_all(folder);
        if (result != DZ_OK) {
            std::fprintf(stderr, "building %s failed: %s\n", archive.c_str(),
                         dziperrortext(result));
            return false;
        }
    }
    return true;
}

// Adds `repeats` fresh pages one after another; returns each add's time in seconds.
std::vector<double> TimePageAdds(const fs::path& archive, const fs::path& scratch, int repeats,
                                 const std::string& tag) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const std::string name = tag + "_page" + std::to_string(i);
        const fs::path folder = scratch / name;
        // One page file and 49 resources: 50 files.
        WritePage(folder, name, kPageFiles - 1, kPageFileSize, 1000 + i);
        const auto started = std::chrono::steady_clock::now();
        const int result = AddFolder(archive, folder);
        const double seconds = Seconds(std::chrono::steady_clock::now() - started);
        fs::remove_all(folder);
        if (result != DZ_OK) {
            std::fprintf(stderr, "adding a page failed: %s\n", dziperrortext(result));
            return {};
        }
        times.push_back(seconds);
    }
    return times;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int repeats = 7;
    std::uint64_t large_mb = 2048;
    fs::path base = fs::temp_directory_path();
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.rfind("--repeats=", 0) == 0) repeats = std::max(1, std::atoi(argv[i] + 10));
        if (arg.rfind("--large-mb=", 0) == 0) large_mb = std::strtoull(argv[i] + 11, nullptr, 10);
        if (arg.rfind("--folder=", 0) == 0) base = std::string(arg.substr(9));
    }
    std::string pattern = (base / "kestrune-zip-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path scratch = pattern;
    int exit_code = 0;
    struct Size {
        const char* label;
        std::uint64_t megabytes;
    };
    const Size sizes[] = {{"10 MB", 10}, {"large", large_mb}};
    std::vector<double> medians;
    for (const Size& size : sizes) {
        const fs::path archive = scratch / ("archive_" + std::to_string(size.megabytes) + ".ZIP");
        const auto started = std::chrono::steady_clock::now();
        if (!BuildArchive(archive, scratch, size.megabytes)) {
            exit_code = 1;
            break;
        }
        std::printf("archive of %llu MB built in %.1f s (%llu bytes)\n",
                    static_cast<unsigned long long>(size.megabytes),
                    Seconds(std::chrono::steady_clock::now() - started),
                    static_cast<unsigned long long>(fs::file_size(archive)));
        const std::vector<double> times =
            TimePageAdds(archive, scratch, repeats, std::to_string(size.megabytes));
        if (times.empty()) {
            exit_code = 1;
            break;
        }
        std::printf("  page of %d files (%zu bytes) added %d times:", kPageFiles,
                    kPageFiles * kPageFileSize, repeats);
        for (double t : times) std::printf(" %.3f", t);
        std::printf(" s; median %.3f s\n", Median(times));
        medians.push_back(Median(times));
        fs::remove(archive);
    }
    if (medians.size() == 2) {
        std::printf("large / small median: %.2f\n", medians[1] / medians[0]);
    }
    std::error_code error;
    fs::remove_all(scratch, error);
    return exit_code;
}
