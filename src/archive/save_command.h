#pragma once

// The Save command: from the browser's document and the user's choices to a page packed into the
// right archive, with its entry in the subfolder's contents file.

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_naming.h"
#include "links/missing_resources.h"

class Document;
class ResourceDownloader;
class SaveProgress;
class UrlParser;
class UserInterface;
class ZipLibraryLoader;

// How long a save may spend storing its page's resources unless told otherwise.
inline constexpr std::chrono::seconds kDefaultSaveTimeLimit{300};

// The user's choices that a save reads: the members of the main dialog.
struct SaveChoices {
    std::string PageName;  // the page's title
    std::string PageUrl;
    std::string Folder;     // the archive folder, ending in "/"; may be empty
    std::string Subfolder;  // upper case as listed; empty when none is selected
    ArchivePeriod ZipType = ArchivePeriod::kDaily;
    bool SaveImages = true;
    bool PagePreview = false;
    bool WaitComplete = false;
    bool UseSaveAsDialog = false;
};

// The outside world as the Save command meets it. Borrowed for the length of the command.
struct SaveServices {
    // The program's data folder, absolute: the work folder and the save lock are in it, and an
    // archive folder given relative is taken from it.
    std::filesystem::path data_folder;
    UserInterface& ui;
    ResourceDownloader& downloader;
    const UrlParser& url_parser;
    ZipLibraryLoader& zip_library;
    // Today's local date.
    std::function<std::tm()> today;
    // Waits while the page goes on loading.
    std::function<void(std::chrono::milliseconds)> pause;
    // The time a save may spend storing its page's resources; what is not stored by then keeps
    // its URL in the page, and the save says how many were left out.
    std::chrono::seconds time_limit = kDefaultSaveTimeLimit;
    // The time, for that bound.
    std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
    // True once the run is being stopped (the user pressed Ctrl-C, say): the save ends as if
    // cancelled, its work folder cleared. Empty: never.
    std::function<bool()> cancelled = {};
    // Store the parts of modern pages (see CaptureServices); false writes the classic page.
    bool modern_parts = true;
    // Fetch the page's resources one at a time (see CaptureServices::serial_fetch).
    bool serial_fetch = false;
    // Told of the save's stages and resources; null: not told.
    SaveProgress* progress = nullptr;
};

// The work folder, in the program's data folder.
inline constexpr const char* kWorkFolder = "TEMP";

// Where a saved page went.
struct SavedPage {
    std::string archive_path;  // the archive the page was added to
    std::string page_file;     // the page file's name in the archive
    // What the page and its frames could not store, each resource once, in document order.
    std::vector<MissingResource> missing;
};

// How a SaveToArchive ended.
enum class SaveOutcome {
    // The page is in its archive (or UseSaveAsDialog was chosen, and nothing was saved here).
    kSaved,
    // The save stopped: no document, the page could not be saved or the user cancelled, the
    // preview was answered No, no archive was chosen, or the packing failed.
    kStopped,
};

// Saves `document` into the archive the choices name and appends its contents entry. Only one
// save runs in a data folder at a time: a second one waits for the first.
//
// When the save stopped, the user has been told why where there is something to tell; a page that
// could not be packed stays in the work folder, and no contents entry is written for it. When the
// page is in its archive and `saved` is given, *saved says where and what could not be stored;
// otherwise *saved is left as it was. When the time limit cut the storing of resources short, the
// page is archived with what was stored and a message says how many resources were left out.
//
// A save cancelled (`cancelled`) before its packing begins leaves no trace: the archive and the
// contents file as they were, the work folder empty. The packing itself cannot be stopped halfway
// (the ZIP library adds the page whole or rolls back); once it has begun, the save is finished.
SaveOutcome SaveToArchive(const SaveChoices& choices, std::unique_ptr<Document> document,
                          const SaveServices& services, SavedPage* saved = nullptr);
