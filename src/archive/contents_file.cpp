#include "archive/contents_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "archive/archive_tree.h"
#include "base/file_io.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "platform/user_interface.h"

namespace fs = std::filesystem;

namespace {

void DropEnclosingQuotes(std::string& text) {
    if (text.starts_with('"')) text.erase(0, 1);
    if (text.ends_with('"')) text.pop_back();
}

// The folder the contents file lies in: `folder` itself when it exists, else its last name looked
// up without regard to case ("INTERNET" as listed is the "Internet" folder on disk).
std::string FolderOnDisk(const std::string& folder, const std::string& leaf) {
    std::error_code error;
    if (leaf.empty() || fs::is_directory(folder, error)) return folder;
    std::string parent = folder;
    if (parent.ends_with('/')) parent.pop_back();
    parent.erase(parent.size() - leaf.size());
    if (parent.ends_with('/') && parent.size() > 1) parent.pop_back();
    return ResolveSubfolder(parent, leaf);
}

// The contents file's name in `folder`: an existing file named `wanted` without regard to case
// (stored trees may hold "INTERNET_Contents.txt" where the folder is now "Internet"), so that one
// subfolder's entries never split over two files; else `wanted`.
std::string ContentsFileName(const std::string& folder, const std::string& wanted) {
    std::error_code error;
    if (fs::exists(fs::path(folder) / wanted, error)) return wanted;
    const std::string upper = UpperCase(wanted);
    std::vector<std::string> matches;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (UpperCase(name) == upper) matches.push_back(std::move(name));
    }
    if (matches.empty()) return wanted;
    // Several names may differ only in case; the same one is taken every time.
    return *std::min_element(matches.begin(), matches.end());
}

// The one change an entry's text undergoes: each character that some common reader of text files
// takes for a line break (controls, the next-line character, the line and paragraph separators)
// becomes a space, so that an entry always stays one line. The bidi overrides become spaces too:
// they would show the rest of the line, the page's URL included, reversed or reordered.
std::string OnOneLine(std::string_view text) {
    const auto breaks_line = [](char32_t c) {
        return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x202D ||
               c == 0x202E;
    };
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        // A byte that starts no well-formed character is kept as it is, one at a time.
        const std::optional<Utf8Character> character = DecodeUtf8(text);
        const std::size_t length = character ? character->length : 1;
        if (character && breaks_line(character->code_point)) {
            out += ' ';
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

}  // namespace

bool AppendContentsEntry(UserInterface& ui, std::string folder, std::string archive_name,
                         std::string page_path, std::string description) {
    if (const std::size_t slash = page_path.rfind('/'); slash != std::string::npos) {
        page_path.erase(0, slash + 1);
    }
    if (const std::size_t slash = archive_name.rfind('/'); slash != std::string::npos) {
        if (folder.empty()) folder = archive_name.substr(0, slash);
        archive_name.erase(0, slash + 1);
    }
    DropEnclosingQuotes(folder);
    DropEnclosingQuotes(description);
    DropEnclosingQuotes(archive_name);
    DropEnclosingQuotes(page_path);

    std::string leaf = folder;
    if (leaf.ends_with('/')) leaf.pop_back();
    if (const std::size_t slash = leaf.rfind('/'); slash != std::string::npos) {
        leaf.erase(0, slash + 1);
    }
    const std::string location = FolderOnDisk(folder, leaf);
    const std::string contents_path =
        location + "/" + ContentsFileName(location, leaf + "_Contents.txt");

    UniqueFd file(::open(contents_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (!file.valid()) {
        ui.ShowAlert("Could not create file " + contents_path + " !");
        return false;
    }
    const std::string entry =
        "\r\n" + OnOneLine(archive_name + "   " + leaf + "   " + page_path + "   " + description) +
        "\r\n";
    if (!WriteAll(file.get(), entry) || !file.Close()) {
        ui.ShowAlert("Could not write file " + contents_path + " !");
        return false;
    }
    return true;
}
