#include "capture/page_save.h"

#include <fstream>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/unicode.h"
#include "capture/folder_tree.h"
#include "capture/inline_style_pass.h"
#include "capture/page_url_context.h"
#include "capture/resource_tag_pass.h"
#include "links/fetch_tally.h"
#include "links/file_naming.h"
#include "links/local_copy.h"
#include "links/style_sheets.h"
#include "platform/document.h"
#include "platform/save_progress.h"
#include "platform/user_interface.h"

namespace {

constexpr std::size_t kMaxNameBytes = 230;
// Element texts this short are empty elements at most; the page text is the first longer one.
constexpr std::size_t kShortestPageText = 10;
constexpr std::chrono::milliseconds kLoadingPause{500};

// The byte index at or after `index` where a UTF-8 character starts.
std::size_t CharacterStartAtOrAfter(std::string_view text, std::size_t index) {
    while (index < text.size() && (static_cast<unsigned char>(text[index]) & 0xC0) == 0x80) {
        ++index;
    }
    return index;
}

// Shortens a name of more than 230 bytes. With a ".", the bytes just before the byte in front of
// the last "." go, so the name keeps its ending; without one, its end goes. Never cuts inside a
// character, which may shorten the name a little more.
std::string CutLongName(const std::string& name) {
    const std::size_t last_dot = name.rfind('.');
    if (last_dot == std::string::npos) {
        return name.substr(0, CharacterBoundaryAtOrBefore(name, kMaxNameBytes));
    }
    const std::size_t excess = name.size() - kMaxNameBytes;
    const std::size_t start = last_dot > excess ? last_dot - excess - 1 : 0;
    const std::size_t cut_begin = CharacterBoundaryAtOrBefore(name, start);
    const std::size_t cut_end = CharacterStartAtOrAfter(name, start + excess);
    return name.substr(0, cut_begin) + name.substr(cut_end);
}

bool IsComplete(const Result<std::string>& ready_state) {
    return ready_state.ok() && ready_state.value() == "complete";
}

// Returns false when the user cancelled the wait.
bool WaitUntilComplete(Document& document, const std::string& url,
                       const CaptureServices& services) {
    const Result<std::string> first = document.ReadyState();
    if (!first.ok() || first.value() == "complete") return true;
    for (;;) {
        if (services.cancelled && services.cancelled()) return false;
        const int answer = services.ui.WaitForPage(url);
        if (answer == 1) return true;
        if (answer == -1) return false;
        // The dialog closed itself: look again, and once more after a short pause.
        const Result<std::string> now = document.ReadyState();
        if (!now.ok()) continue;
        if (now.value() == "complete") return true;
        services.pause(kLoadingPause);
        if (IsComplete(document.ReadyState())) return true;
    }
}

// Browsers serialise line breaks as LF; the saved page has CR LF between its lines.
void WriteWithCrLf(std::ofstream& file, std::string_view line) {
    for (std::size_t from = 0;;) {
        const std::size_t lf = line.find('\n', from);
        if (lf == std::string_view::npos) {
            file.write(line.data() + from, static_cast<std::streamsize>(line.size() - from));
            return;
        }
        file.write(line.data() + from, static_cast<std::streamsize>(lf - from));
        file.write("\r\n", 2);
        from = lf + 1;
    }
}

// Runs the passes over the page's `text`, line by line, and hands each finished line to `write`.
// False when a frame could not be read (the page is then no copy).
bool RunPasses(const std::string& text, PageSaveState& save,
               const std::function<void(std::string_view)>& write) {
    // What the page's style refers to, in its sheets and in the page itself.
    StyleSheets style_sheets(save.resources);
    std::optional<InlineStylePass> inline_style;
    if (save.services.modern_parts) {
        save.resources.scheme_relative = true;
        save.resources.style_sheets = &style_sheets;
        // The one place the page's own style takes its base from.
        inline_style.emplace(style_sheets, save.resources.document_url);
    }
    TextCursor cursor = text;
    while (!cursor.empty()) {
        std::string line = RewriteHrefLinks(cursor, save.context, save.resources);
        if (!cursor.empty()) line += '\n';
        if (!line.empty()) ResourceTagPass(line, cursor, save);
        if (save.frame_unreadable) return false;
        write(inline_style ? inline_style->Feed(std::move(line)) : line);
    }
    if (inline_style) write(inline_style->Finish());
    return true;
}

}  // namespace

std::string PageStem(const std::string& base_name, const std::string& document_name,
                     const std::filesystem::path& folder,
                     const std::function<bool(const std::string&)>& stem_taken) {
    bool needs_suffix = false;
    std::string name = base_name;
    if (name.empty()) {
        name = document_name;
        needs_suffix = true;
    }
    if (const std::size_t scheme_end = name.find("://"); scheme_end != std::string::npos) {
        name.erase(0, scheme_end + 2);
    }
    if (name.size() > kMaxNameBytes) {
        needs_suffix = true;
        name = CutLongName(name);
    }
    std::string stem = ReplaceNonNameCharacters(name, /*keep_dots=*/false);
    if (needs_suffix) {
        std::function<bool(const std::string&)> suffix_taken;
        if (stem_taken) {
            suffix_taken = [&](const std::string& suffix) { return stem_taken(stem + suffix); };
        }
        stem += TemporaryName(folder, suffix_taken);
    }
    return stem;
}

std::string SavePage(std::unique_ptr<Document> document, const std::filesystem::path& folder,
                     bool no_download, std::string base_name, bool wait_complete,
                     const CaptureServices& services) {
    // The page and its frames count their resources together.
    FetchTally tally(services.progress);
    CaptureServices counted = services;
    if (counted.tally == nullptr) counted.tally = &tally;
    return SavePageOrFrame(std::move(document), folder, no_download, std::move(base_name),
                           wait_complete, counted)
        .page_file;
}

PageSaveOutcome SavePageOrFrame(std::unique_ptr<Document> document,
                                const std::filesystem::path& folder, bool no_download,
                                std::string base_name, bool wait_complete,
                                const CaptureServices& services) {
    UserInterface& ui = services.ui;
    const auto unreadable = [&](const Status& status) {
        // A save the user cancelled ends without a word about what its cancel cut short.
        if (!services.cancelled || !services.cancelled()) ui.ReportComError(status);
        return PageSaveOutcome{.page_file = {}, .unreadable = true};
    };

    const auto stage = [&services](SaveStage begun) {
        if (services.progress != nullptr) services.progress->Stage(begun);
    };
    stage(SaveStage::kRead);
    Result<std::string> url_result = document->Url();
    if (!url_result.ok()) {
        // The document is gone (its tab closed) or cannot answer: say why, not that its URL is bad.
        return unreadable(url_result.status());
    }
    const std::string url = std::move(url_result).value();

    if (wait_complete && !WaitUntilComplete(*document, url, services)) return {};

    // Relative values resolve where the browser resolves them: against the <base href>.
    std::string resolve_against = url;
    if (services.modern_parts) {
        Result<std::string> base = document->BaseUrl();
        if (!base.ok() && IsDocumentGone(base.status())) return unreadable(base.status());
        if (base.ok() && !base.value().empty()) resolve_against = std::move(base).value();
    }
    // A document made in its frame (a srcdoc, or one a script wrote into about:blank) has no
    // address of its own: it is read as standing at the base it inherited.
    const bool made_in_place = url.starts_with("about:") && !resolve_against.starts_with("about:");
    PageContext context;
    if (const auto failure =
            SetUpPageContext(services.url_parser, made_in_place ? resolve_against : url, context)) {
        ui.ShowMessage(*failure);
        return {};
    }
    if (resolve_against != url) context.SiteRoot = SiteRootOf(resolve_against);

    Result<std::string> name_result = document->Name();
    const std::string stem =
        PageStem(base_name, name_result.ok() ? std::move(name_result).value() : std::string(),
                 folder, services.stem_taken);
    const std::string page_file = LowerCase(stem + ".HTM");
    const std::string resource_folder = LowerCase(stem + "_files");

    RemoveFolderTree((folder / resource_folder).string(), /*keep_folder=*/false);

    document->ReadLiveState(services.modern_parts);
    const Result<std::size_t> element_count = document->ElementCount();
    if (!element_count.ok()) {
        if (element_count.status().code() == kNoElementCollection) {
            ui.ShowMessage("Could not receive access to HTML code !");
            return {};
        }
        return unreadable(element_count.status());
    }
    std::string text;
    for (std::size_t i = 0; i < element_count.value(); ++i) {
        Result<std::string> element = document->ElementOuterHtml(i);
        if (!element.ok()) {
            // Only an item without HTML of its own is passed over: when the browser fails to give
            // an element's text, a later element must not stand in for the page.
            if (element.status().code() == kNotAnElement) continue;
            return unreadable(element.status());
        }
        text = std::move(element).value();
        if (text.size() > kShortestPageText) break;
    }
    if (text.empty()) {
        ui.ShowMessage("HTML code not found !");
        return {};
    }
    // Without its doctype a standards-mode page would open in quirks mode.
    if (const Result<std::string> doctype = document->Doctype();
        doctype.ok() && !doctype.value().empty()) {
        // In place: the page's text is not held twice.
        text.insert(0, doctype.value() + "\r\n");
    } else if (doctype.ok() && made_in_place && url == "about:srcdoc") {
        // A srcdoc document is in standards mode without a doctype; its page file needs one.
        text.insert(0, "<!DOCTYPE html>\r\n");
    }

    const Result<std::size_t> frame_count = document->FrameCount();
    if (!frame_count.ok() && IsDocumentGone(frame_count.status())) {
        return unreadable(frame_count.status());
    }

    std::error_code error;
    std::filesystem::create_directory(folder / resource_folder, error);

    std::ofstream file(folder / page_file, std::ios::binary | std::ios::trunc);
    if (!file) {
        ui.ShowMessage("Could not create file " + page_file);
        return {};
    }

    DocumentStore store(
        folder, resource_folder, &document->Cache(), &services.downloader, services.budget,
        services.missing,
        {.tally = services.tally, .stop = services.cancelled, .serial = services.serial_fetch});
    PageSaveState save{
        .document = *document,
        .resources = {.document_url = resolve_against,
                      .resource_folder = resource_folder,
                      .no_download = no_download,
                      .store = &store},
        .context = std::move(context),
        .frame_count = frame_count.ok() ? frame_count.value() : 0,
        .frame_index = 0,
        .page_folder = folder,
        .wait_complete = wait_complete,
        .services = services,
    };
    stage(SaveStage::kPasses);
    if (!services.serial_fetch) {
        // A first reading learns, in document order, what the page names; it is all fetched side
        // by side, and the real reading below then finds it ready.
        RecordingStore recorder;
        PageSaveState probe{
            .document = *document,
            .resources = save.resources,
            .context = save.context,
            .frame_count = save.frame_count,
            .frame_index = 0,
            .page_folder = folder,
            .wait_complete = wait_complete,
            .services = services,
            .recording = true,
        };
        probe.resources.store = &recorder;
        RunPasses(text, probe, [](std::string_view) {});
        store.Prefetch(recorder.wanted());
    }
    if (!RunPasses(text, save, [&file](std::string_view line) { WriteWithCrLf(file, line); })) {
        // A page without one of its frames is no copy of it.
        file.close();
        std::filesystem::remove(folder / page_file, error);
        RemoveFolderTree((folder / resource_folder).string(), /*keep_folder=*/false);
        return {.page_file = {}, .unreadable = true};
    }
    file.close();
    // A page cut short by a full disk must not pass for a saved page.
    if (!file) {
        ui.ShowMessage("Could not write file " + page_file);
        return {};
    }
    return {.page_file = page_file};
}
