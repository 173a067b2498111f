#include "capture/frame_capture.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

#include "capture/page_save.h"
#include "links/caseless.h"
#include "links/local_copy.h"
#include "links/missing_resources.h"
#include "platform/document.h"
#include "platform/user_interface.h"

namespace {

// The longest path the system takes (PATH_MAX less its terminating zero), and the room one more
// level of frames takes at most: its page file and resource folder (names of up to 237 bytes) and
// a resource in that folder (up to 255 bytes).
constexpr std::size_t kMaxPathBytes = 4095;
constexpr std::size_t kFrameLevelBytes = 1 + 237 + 6 + 1 + 255;

// Notes in the save's list of what it lacks that the frame shown from `source_value` has no copy.
void NoteFrameMissing(const std::string& source_value, std::string reason, PageSaveState& save) {
    if (save.services.missing == nullptr) return;
    const MarkupUrl url = ReadMarkupUrl(source_value, save.resources.document_url,
                                        save.context.SiteRoot, save.resources.scheme_relative);
    save.services.missing->Note(url.fetch_url.empty() ? source_value : url.fetch_url,
                                std::move(reason));
}

// Saves the frame `reach` gives, named after `base_name`, as CaptureFrame says.
std::string CaptureFrameDocument(const std::string& source_value, const std::string& base_name,
                                 const std::function<Result<std::unique_ptr<Document>>()>& reach,
                                 PageSaveState& save) {
    if (save.recording) return {};
    const std::filesystem::path frame_folder = save.page_folder / save.resources.resource_folder;
    if (frame_folder.native().size() + kFrameLevelBytes > kMaxPathBytes) {
        // Frames within frames would soon have paths the system refuses, and files missing from
        // the archive: the nesting stops here, and says so.
        save.services.ui.ShowMessage("The frame " + source_value +
                                     " lies too deep in frames within frames to be saved: it "
                                     "keeps its address.");
        NoteFrameMissing(source_value, "a frame too deep in frames within frames", save);
        return {};
    }
    // Without its resource folder to stand in, the frame would overwrite files of the page itself.
    std::error_code error;
    if (!std::filesystem::is_directory(frame_folder, error)) {
        NoteFrameMissing(source_value, "a frame whose folder could not be made", save);
        return {};
    }

    Result<std::unique_ptr<Document>> frame = reach();
    if (!frame.ok() && IsDocumentGone(frame.status())) {
        save.services.ui.ReportComError(frame.status());
        save.frame_unreadable = true;
        return {};
    }
    if (!frame.ok() || frame.value() == nullptr) {
        NoteFrameMissing(source_value, "a frame the browser could not give", save);
        return {};
    }

    const PageSaveOutcome saved =
        SavePageOrFrame(std::move(frame).value(), frame_folder, save.resources.no_download,
                        base_name, save.wait_complete, save.services);
    if (saved.unreadable) save.frame_unreadable = true;
    if (saved.page_file.empty()) {
        if (!saved.unreadable)
            NoteFrameMissing(source_value, "a frame that could not be saved", save);
        return {};
    }
    return save.resources.resource_folder + "/" + saved.page_file;
}

}  // namespace

std::string CaptureFrame(const std::string& source_value, PageSaveState& save) {
    return CaptureFrameDocument(
        source_value, source_value, [&] { return save.document.Frame(save.frame_index); }, save);
}

std::string CaptureMarkedFrame(const std::string& source_value, std::size_t number,
                               PageSaveState& save) {
    // A document made in its frame has no address to be named after: it takes its title and a
    // unique suffix, so that two of them never share a page file.
    const bool made_in_place = source_value.empty() || StartsWithCaseless(source_value, "ABOUT:");
    return CaptureFrameDocument(
        source_value.empty() ? "srcdoc" : source_value, made_in_place ? "" : source_value,
        [&] { return save.document.MarkedFrame(number); }, save);
}
