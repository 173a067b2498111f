#pragma once

// What a save knows of the page whose text it is reading: where root-relative links resolve, and
// whether the line reader is inside a script block. Every save has its own, a frame's nested save
// included, so the enclosing page's reading goes on unchanged after a frame's.

#include <string>

struct PageContext {
    // The page URL up to, not including, the first "/" after "://": scheme, "://", host and
    // port. The whole URL when it has no such "/". Root-relative links are resolved against it.
    std::string SiteRoot;
    // True while a script block opened on an earlier line of the document has not been closed.
    bool InsideScript = false;
};
