/*
 * Fetch and Prefetch both answer from bodies. Fetch delegates to DownloadResource and only adds a
 * reason when nothing was stored.
 */
#include "testsupport/fake_downloader.h"

#include <fstream>

#include "links/file_naming.h"

std::string FakeDownloader::DownloadResource(const std::string& url,
                                             const std::filesystem::path& folder) {
    calls.emplace_back(url, folder);
    const auto body = bodies.find(url);
    if (body == bodies.end()) return {};

    std::string name = ReplaceNonNameCharacters(url.substr(url.rfind('/') + 1), true);
    if (name.empty() || name == "." || name == "..") name = TemporaryName(folder);
    if (name.empty()) return {};

    std::ofstream file(folder / name, std::ios::binary | std::ios::trunc);
    file << body->second;
    file.close();
    // The stream is checked after close, so a failed write or flush returns no name.
    if (!file) return {};
    return name;
}

DownloadOutcome FakeDownloader::Fetch(const std::string& url, const std::filesystem::path& folder) {
    DownloadOutcome outcome{DownloadResource(url, folder), {}};
    if (outcome.name.empty()) {
        const auto failure = failures.find(url);
        outcome.failure = failure == failures.end() ? "download failed" : failure->second;
    }
    return outcome;
}

void FakeDownloader::Prefetch(const std::vector<std::string>& urls,
                              const DownloadPrefetchHooks& hooks) {
    prefetches.push_back(urls);
    if (!hooks.done) return;
    for (std::size_t i = 0; i < urls.size(); ++i) hooks.done(i, bodies.contains(urls[i]));
}
