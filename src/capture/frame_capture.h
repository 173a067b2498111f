#pragma once

// Saves the document shown in one frame of a page as a page of its own, inside the page's
// resource folder.

#include <cstddef>
#include <string>

struct PageSaveState;

// Saves the frame at save.frame_index of the page being saved, named after `source_value` (the
// frame's source as written in the page), in the page's resource folder, and returns the
// reference to write in place of the source value: resource folder + "/" + the frame's page
// file. Returns an empty string when the frame cannot be reached or its save fails. When the
// frame's document could not be read (its page navigated or its tab closed meanwhile), it also
// sets save.frame_unreadable, and the page is not saved. The frame's save reads with a context of
// its own: the page's reading goes on as it was.
std::string CaptureFrame(const std::string& source_value, PageSaveState& save);

// Saves, as CaptureFrame does, the frame whose tag the document's reading marked `number` (see
// Document::MarksFrames). A frame without a source value, or with an about: one (a srcdoc
// document, or one a script wrote), is named after its title with a unique suffix.
std::string CaptureMarkedFrame(const std::string& source_value, std::size_t number,
                               PageSaveState& save);
