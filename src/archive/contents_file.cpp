#include "archive/contents_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/file_io.h"
#include "platform/user_interface.h"

namespace {

void DropEnclosingQuotes(std::string& text) {
    if (text.starts_with('"')) text.erase(0, 1);
    if (text.ends_with('"')) text.pop_back();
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
        "\r\n" + archive_name + "   " + leaf + "   " + page_path + "   " + description + "\r\n";
    if (!WriteAll(file.get(), entry) || !file.Close()) {
        ui.ShowAlert("Could not write file " + contents_path + " !");
        return 0;
    }
    return 1;
}
