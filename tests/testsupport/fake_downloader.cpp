#include "testsupport/fake_downloader.h"

#include <fstream>

#include "links/file_naming.h"

std::string FakeDownloader::DownloadResource(const std::string& url,
                                             const std::string& resource_folder) {
    calls.emplace_back(url, resource_folder);
    const auto body = bodies.find(url);
    if (body == bodies.end()) return {};

    std::string name = ReplaceNonNameCharacters(url.substr(url.rfind('/') + 1), true);
    if (name.empty() || name == "." || name == "..") name = TemporaryName(resource_folder);
    if (name.empty()) return {};
    std::string path = resource_folder;
    if (!path.ends_with('/')) path += '/';
    path += name;

    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << body->second;
    file.close();
    if (!file) return {};
    return path;
}
