#include "archive/contents_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_descriptor.h"
#include "platform/user_interface.h"

namespace {

void DropEnclosingQuotes(std::string& text) {
    if (text.starts_with('"')) text.erase(0, 1);
    if (text.ends_with('"')) text.pop_back();
}

// Writes all of `bytes` at the end of the file; false when any of it could not be written.
bool AppendAll(int descriptor, const std::string& bytes) {
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t n = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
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

    FileDescriptor file(
        ::open(contents_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (file.get() < 0) {
        ui.ShowAlert("Could not create file " + contents_path + " !");
        return 0;
    }
    const std::string entry =
        "\r\n" + archive_name + "   " + leaf + "   " + page_path + "   " + description + "\r\n";
    if (!AppendAll(file.get(), entry) || !file.Close()) {
        ui.ShowAlert("Could not write file " + contents_path + " !");
        return 0;
    }
    return 1;
}
