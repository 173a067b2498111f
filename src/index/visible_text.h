#pragma once

// What a reader sees of a saved page: its visible text for the full-text index, its title, and
// the sources of its frames (whose text belongs to the page). Reads markup as a browser
// serialises it, and tolerates any other; never fails. Not an HTML parser for anything else.

#include <string>
#include <string_view>
#include <vector>

struct PageMarkup {
    // The text between the tags, with character references decoded, runs of white space made
    // one space, control characters dropped, and no white space at either end. Left out: the
    // contents of script, style and template elements, of the title, and comments (the scripts
    // of a saved page are commented out). Block elements part their words; inline ones do not.
    std::string text;
    // The first title element's text, read the same way; empty when there is none.
    std::string title;
    // The frames' sources as written (character references decoded), in document order: the
    // src of each frame and iframe, the data of each object.
    std::vector<std::string> frame_sources;
};

// Reads `markup` in one pass, in time linear in its length.
PageMarkup ReadPageMarkup(std::string_view markup);
