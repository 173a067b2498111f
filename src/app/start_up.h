#pragma once

// Start-up up to the dialog: which page of the browser this run archives, with its title and URL
// in the main dialog's members, and the default archive tree made. The dialog itself and the
// settings file come after it.

#include <string>

#include "base/status.h"

class Browser;
struct MainDialogMembers;

// What start-up found.
struct StartUpResult {
    // The page whose document a save takes (the target id), or empty when no page matched.
    std::string target_page;
    // Why no page could be matched, when the browser said why; ok otherwise.
    Status failure;
    // True when the browser answered but could not list its pages; `failure` then says why.
    bool pages_unlisted = false;
    // How many open pages matched; the last of them is the target page.
    int matches = 0;
};

// Asks `browser` for the page in front before anything else, then makes the default archive tree
// in `documents_folder` (see CreateDefaultFolders), then scans the browser's pages in their order:
// each page that matches sets PageName and PageUrl of `dialog` to its title and URL and becomes
// the target page, so the last match stands. A page matches when it is the page in front; with a
// non-empty `wanted`, instead, when its target id is `wanted`, or, when no page has that id, when
// its URL contains `wanted`. Finally sets SaveImages to 1.
//
// When the browser cannot name the page in front or list its pages, nothing matches, the title
// and URL stay as they were, and `failure` holds the browser's reason; the pages are listed even
// then, so that `pages_unlisted` tells a browser that shows no page in front from one that
// cannot list its pages (whose reason `failure` then holds). Without a browser (null
// `browser`, one that could not be reached) there is nothing to scan: the tree is made and
// SaveImages set all the same.
StartUpResult StartUp(Browser* browser, const std::string& wanted,
                      const std::string& documents_folder, MainDialogMembers& dialog);
