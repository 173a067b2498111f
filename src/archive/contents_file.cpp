#include "archive/contents_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>

#include "base/file_io.h"
#include "platform/user_interface.h"

namespace {

void DropEnclosingQuotes(std::string& text) {
    if (text.starts_with('"')) text.erase(0, 1);
    if (text.ends_with('"')) text.pop_back();
}

// The one change an entry's text undergoes: each character that some common reader of text files
// takes for a line break (controls, the next-line character, the line and paragraph separators)
// becomes a space, so that an entry always stays one line. The bidi overrides become spaces too:
// they would show the rest of the line, the page's URL included, reversed or reordered.
std::string OnOneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::string_view rest = text.substr(i);
        if (byte < 0x20 || byte == 0x7F) {
            out += ' ';
        } else if (byte == 0xC2 && rest.size() > 1 && static_cast<unsigned char>(rest[1]) >= 0x80 &&
                   static_cast<unsigned char>(rest[1]) <= 0x9F) {
            out += ' ';  // U+0080 to U+009F, U+0085 among them
            i += 1;
        } else if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9") ||
                   rest.starts_with("\xE2\x80\xAD") || rest.starts_with("\xE2\x80\xAE")) {
            out += ' ';  // U+2028, U+2029, U+202D, U+202E
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

int AppendContentsEntry(UserInterface& ui, std::string folder, std::string archive_name,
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
    const std::string contents_path = folder + "/" + leaf + "_Contents.txt";

    UniqueFd file(::open(contents_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (!file.valid()) {
        ui.ShowAlert("Could not create file " + contents_path + " !");
        return 0;
    }
    const std::string entry =
        "\r\n" + OnOneLine(archive_name + "   " + leaf + "   " + page_path + "   " + description) +
        "\r\n";
    if (!WriteAll(file.get(), entry) || !file.Close()) {
        ui.ShowAlert("Could not write file " + contents_path + " !");
        return 0;
    }
    return 1;
}
