#include "capture/frame_capture.h"

#include <filesystem>
#include <system_error>

#include "capture/page_save.h"
#include "links/page_context.h"
#include "platform/document.h"

namespace {

// Returns to the enclosing page's folder however the frame's save ends.
class ReturnToFolder {
  public:
    explicit ReturnToFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}
    ~ReturnToFolder() {
        std::error_code error;
        std::filesystem::current_path(folder_, error);
    }
    ReturnToFolder(const ReturnToFolder&) = delete;
    ReturnToFolder& operator=(const ReturnToFolder&) = delete;

  private:
    std::filesystem::path folder_;
};

}  // namespace

std::string CaptureFrame(const std::string& source_value, PageSaveState& save) {
    const ReturnToFolder return_to_page(save.work_folder);
    std::error_code error;
    // Without its resource folder to stand in, the frame would overwrite files of the page itself.
    std::filesystem::current_path(save.resources.resource_folder, error);
    if (error) return {};

    Result<std::unique_ptr<Document>> frame = save.document.Frame(save.frame_index);
    if (!frame.ok() || frame.value() == nullptr) return {};

    const PageContext enclosing_page = g_page_context;
    const std::string page_file = SavePage(std::move(frame).value(), save.resources.no_download,
                                           source_value, save.wait_complete, save.services);
    g_page_context = enclosing_page;

    if (page_file.empty()) return {};
    return save.resources.resource_folder + "/" + page_file;
}
