/*
 * Reads and writes whole files as bytes, lists a folder's names in sorted order, and builds a file
 * whose full path reaches PATH_MAX. That last path is built by creating each nested folder
 * relative to its parent's open descriptor.
 */
#include "testsupport/file_bytes.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator yields names in no set order, so sorting makes the list comparable
    // between runs.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    // Streaming the whole buffer copies every byte unchanged; a file that did not open gives an
    // empty string.
    bytes << file.rdbuf();
    return bytes.str();
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    // Closing first flushes the stream, so a failed flush shows in the stream state checked next.
    file.close();
    if (!file) {
        std::fprintf(stderr, "could not write %s\n", path.c_str());
        std::abort();
    }
}

std::filesystem::path WriteFileBeyondPathLimit(const std::filesystem::path& folder) {
    // Folders are made and the file written relative to their parent's descriptor: no path the
    // system reads is ever longer than it allows.
    std::filesystem::path path = folder / "deep";
    std::filesystem::create_directories(path);
    int parent = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string name = "page.htm";
    // Stops once appending "/page.htm" would reach PATH_MAX, or once a folder could not be made or
    // opened (parent -1).
    while (parent >= 0 && path.string().size() + 1 + name.size() < PATH_MAX) {
        // Each step adds at most 201 characters, so the folder stays short enough to be listed.
        const std::size_t room = PATH_MAX - path.string().size() - 1 - name.size();
        // room counts the characters left for the step's name plus its slash. Example: with
        // PATH_MAX 4096 and a 4000-character path, room = 4096 - 4000 - 1 - 8 = 87 and the step is
        // 86 characters. The path becomes 4087 characters long, and 4087 + 1 + 8 ends the loop.
        const std::string step(std::min<std::size_t>(200, room > 1 ? room - 1 : 1), 'd');
        const bool made = ::mkdirat(parent, step.c_str(), 0755) == 0;
        const int child =
            made ? ::openat(parent, step.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ::close(parent);
        parent = child;
        path /= step;
    }
    const int file =
        parent < 0 ? -1 : ::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (parent >= 0) ::close(parent);
    if (file < 0 || ::write(file, "<html>", 6) != 6 || ::close(file) != 0) {
        std::fprintf(stderr, "could not write a file below %s\n", folder.c_str());
        std::abort();
    }
    return path / name;
}
