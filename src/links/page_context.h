#pragma once

// The process-wide description of the page being saved. Every save, a frame's nested save
// included, sets it for its own page before any of its text is read; the frame capture keeps a
// copy of the enclosing page's values across a nested save and puts them back afterwards.
//
// Only one save runs at a time and a frame's save runs strictly inside its parent's, so the
// values need no lock. Do not read them outside a save: they describe whichever page was set
// up last.

#include <cstdint>
#include <string>

struct PageContext {
    // The page URL up to, not including, the first "/" after "://": scheme, "://", host and
    // port. The whole URL when it has no such "/". Root-relative links are resolved against it.
    std::string SiteRoot;
    // Host and port of the page URL, as the URL parser reports them.
    std::string PageHost;
    std::uint16_t PagePort = 0;
    // True while a script block opened on an earlier line of the document has not been closed.
    bool InsideScript = false;
};

extern PageContext g_page_context;
