// Adds pages to the index the way saves do, each through an index opened for it alone:
//   index_add_driver DATABASE NAME COUNT START_FILE
// waits until START_FILE exists (so that several drivers start at once), then adds COUNT pages
// "NAME-<i>.htm". Exits with 0 when every page was added, 1 after printing the first failure.

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "index/page_index.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: index_add_driver DATABASE NAME COUNT START_FILE\n";
        return 2;
    }
    const std::string name = argv[2];
    const int count = std::stoi(argv[3]);
    while (!std::filesystem::exists(argv[4])) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < count; ++i) {
        Result<std::unique_ptr<PageIndex>> index = PageIndex::Open(argv[1]);
        if (!index.ok()) {
            std::cerr << index.status().message() << '\n';
            return 1;
        }
        const std::string entry = name + "-" + std::to_string(i) + ".htm";
        const Status added = index.value()->Add(
            IndexedPage{.archive_path = "/archives/" + name + "_.ZIP",
                        .entry_name = entry,
                        .title = entry,
                        .url = "https://example.org/" + entry,
                        .folder = "/archives/",
                        .subfolder = name,
                        .period = ArchivePeriod::kPermanent,
                        .saved = "2026-12-13 10:00:00",
                        .text = "page " + name + " number " + std::to_string(i)});
        if (!added.ok()) {
            std::cerr << added.message() << '\n';
            return 1;
        }
    }
    return 0;
}
