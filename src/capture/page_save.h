#pragma once

// Saves one browser document as a page file with a resource folder beside it: the heart of a
// save. Frames are saved the same way, nested, inside the resource folder of the page that holds
// them.

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "links/line_reader.h"
#include "links/link_pass.h"
#include "links/page_context.h"

class Document;
class FetchTally;
class MissingResources;
class ResourceDownloader;
class SaveBudget;
class SaveProgress;
class UrlParser;
class UserInterface;

// The outside world as a save meets it. Borrowed for the length of the save.
struct CaptureServices {
    UserInterface& ui;
    ResourceDownloader& downloader;
    const UrlParser& url_parser;
    // Waits while the page goes on loading; tests make it return at once.
    std::function<void(std::chrono::milliseconds)> pause;
    // True when a page saved under this stem (before lower-casing) would take names that the
    // archive it goes into already holds; its unique suffix then takes the next letter. Empty
    // when no archive is to be minded.
    std::function<bool(const std::string& page_stem)> stem_taken = {};
    // The time the whole save may spend storing resources, frames included; null for no bound.
    SaveBudget* budget = nullptr;
    // True once the run is being stopped (the user pressed Ctrl-C, say): the save then ends as
    // if cancelled. Empty: never.
    std::function<bool()> cancelled = {};
    // Store what pages of today are made of beyond frames, images, backgrounds and linked style
    // sheets. When false, the page is written by the classic rules alone.
    bool modern_parts = true;
    // Receives each resource the page and its frames could not store, with why; null: not told.
    MissingResources* missing = nullptr;
    // Told of the stages and of each resource asked for and come in; null: not told.
    SaveProgress* progress = nullptr;
    // True: each resource is fetched when the passes come to it, one at a time. False: a first
    // reading of the page learns what it names, and those resources are fetched side by side
    // (at most as many at once as the downloader allows) before the passes use them. What is
    // saved is the same either way.
    bool serial_fetch = false;
    // The counts a page and its frames share; SavePage sets it for the frames. Leave null.
    FetchTally* tally = nullptr;
};

// Saves `document` in `folder` and returns the page file's name there, such as
// "my_page__news_a01234.htm"; its resources go into the folder of the same stem ending in
// "_files". `base_name` names the page (a frame's source value); when empty, the document's own
// name is used with a unique suffix. With `no_download`, images and backgrounds are left as they
// are and style sheets come from the browser's cache only. With `wait_complete`, the user is
// asked to wait while the page has not finished loading.
//
// Returns an empty string when the page cannot be saved (the user has been told why) or when the
// user cancels the wait. Takes over the document and releases it before returning, on every path.
std::string SavePage(std::unique_ptr<Document> document, const std::filesystem::path& folder,
                     bool no_download, std::string base_name, bool wait_complete,
                     const CaptureServices& services);

// What SavePage came to, for the save of a page that holds this one as a frame.
struct PageSaveOutcome {
    std::string page_file;  // empty when the page was not saved
    // The document could not be read (the browser failed to give its text, its tab closed or it
    // navigated; the user has been told): the page holding it would be saved incomplete, so its
    // save fails too.
    bool unreadable = false;
};
PageSaveOutcome SavePageOrFrame(std::unique_ptr<Document> document,
                                const std::filesystem::path& folder, bool no_download,
                                std::string base_name, bool wait_complete,
                                const CaptureServices& services);

// The state of one save that its lines' passes share.
struct PageSaveState {
    Document& document;
    DocumentResources resources;
    // The reading of this page's text; a frame's save has its own.
    PageContext context;
    // The page's frames; each frame tag with a source value takes the next one, in document order.
    std::size_t frame_count = 0;
    std::size_t frame_index = 0;
    // The folder the page file is saved in; its resource folder, which holds its frames' pages,
    // lies in it.
    std::filesystem::path page_folder;
    bool wait_complete = false;
    const CaptureServices& services;
    // Set when a frame could not be read: the page is not saved (the user has been told).
    bool frame_unreadable = false;
    // True for the first reading that only learns which resources the page names: its frames
    // are not saved, and nothing is written.
    bool recording = false;
    // Stretches of the page's text [first, second), by address, known to hold no ">", '"' or
    // "'" (in that order): a tag that never ends is found out without reading them again. They
    // hold for the one text whose lines the passes read; cleared before another is read.
    std::array<std::pair<const char*, const char*>, 3> stretches_without_tag_ends{};
};

// Returns the page file stem for a document named `document_name` saved as `base_name`: the name
// cut to 230 bytes, every character but letters, digits and "_" made "_", and a unique suffix
// (found free in `folder`, and not `stem_taken`, when given) when the base name was empty or the
// name had to be cut.
std::string PageStem(const std::string& base_name, const std::string& document_name,
                     const std::filesystem::path& folder,
                     const std::function<bool(const std::string&)>& stem_taken = {});
