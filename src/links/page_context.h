#pragma once

// What a save knows of the page whose text it is reading: where root-relative links resolve, and
// where the line reader stands in the markup at the end of the last line (inside a script block,
// a comment, a raw-text element or a tag). Every save has its own, a frame's nested save included,
// so the enclosing page's reading goes on unchanged after a frame's.

#include <string>

struct PageContext {
    // The page URL up to, not including, the first "/" after "://": scheme, "://", host and
    // port. The whole URL when it has no such "/". Root-relative links are resolved against it.
    std::string SiteRoot;
    // True while a script block opened on an earlier line of the document has not been closed.
    bool InsideScript = false;
    // True while an HTML comment opened on an earlier line has not been closed.
    bool InsideComment = false;
    // The end tag, in upper case (such as "</STYLE"), of an element whose text is not markup and
    // goes on from an earlier line; empty when there is none.
    std::string RawTextEnd = {};
    // True while a tag cut by the end of an earlier line goes on; TagQuote is the quote of an
    // attribute value left open with it, or 0.
    bool InsideTag = false;
    char TagQuote = 0;
};
