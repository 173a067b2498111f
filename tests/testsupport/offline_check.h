#pragma once

// The end-to-end check that an archived page works offline, as a user meets it: a fixture folder
// served on loopback, its page opened in a headless Chromium of the check's own, archived by the
// program (`kestrune --batch`), the server stopped, the archive extracted and the page opened from
// disk in the same browser. The copy passes when every picture of every frame is complete, no
// request leaves for the network while it loads, each of the fixture's own checks holds, and a
// screenshot of it matches one of the live page. For tests only.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/status.h"

class LoopbackHttpServer;

// A fixture site: the files of `folder`, each served at "/" + its path under the folder with the
// type its ending says. In the text files (.html, .htm, .css, .js, .svg), "@ORIGIN@" reads
// "http://127.0.0.1:PORT" and "@OTHER_ORIGIN@" "http://localhost:PORT": the same server under a
// name of another site.
struct OfflineFixture {
    std::filesystem::path folder;
    std::string page = "index.html";  // the page archived, relative to the folder
    // JavaScript run in the live page's own world once it has loaded, before the screenshot and
    // the save, as a user acting on the page (typing into a field, say); a promise is waited for.
    // The focus is then taken away, so that no caret or focus ring tells the copies apart.
    std::string before_save = {};
};

// A condition the offline copy must meet: a JavaScript expression evaluated in its top document
// (a promise is waited for) that must give true.
struct OfflineCheck {
    std::string what;  // said when the check fails
    std::string expression;
};

struct OfflineCheckOptions {
    std::filesystem::path program;                  // the kestrune executable
    std::vector<std::string> program_options = {};  // added to the --batch run
    // Where the program archives the live page from. Empty: the check's own tab, named with
    // --target. Else it opens the page at the URL it is given in a browser of the caller's and
    // gives the options of the --batch run that reach it (--browser, --devtools, and --target or
    // nothing for the page in front); the fixture's `before_save` then acts on the check's tab
    // only, so it must be empty.
    std::function<Result<std::vector<std::string>>(const std::string& page_url)> archive_from = {};
    int width = 800;  // of both screenshots, in CSS pixels at scale 1
    int height = 600;
    double least_same_pixels = 0.99;  // the share of pixels the screenshots must have equal
};

struct OfflineReport {
    // Empty when the copy passed; else one line for each failure.
    std::vector<std::string> failures;
    // What was seen, whether it passed or not.
    std::string page_file;                       // the page file in the archive
    std::string saved_page;                      // its bytes
    std::map<std::string, std::string> entries;  // every file of the archive, by name
    std::string contents;                        // the contents file the run wrote
    // What the site was asked for while the program ran: what it did not take from the browser.
    std::vector<std::string> requested_during_save;
    std::size_t images = 0;                 // pictures found in the copy, frames included
    std::vector<std::string> network_urls;  // requests that left for the network
    double same_pixels = 0;                 // share of equal pixels, 0 to 1
    std::string Failures() const;           // the failures, one a line
};

// Serves every file of `fixture_folder` on `server` as OfflineFixture says.
void ServeFixtureFolder(const std::filesystem::path& fixture_folder, LoopbackHttpServer& server);

// Runs the whole check of `fixture` with `checks`. Failures of the machinery itself (the browser
// does not start, the program fails) are failures of the report too.
OfflineReport CheckOffline(const OfflineFixture& fixture, const std::vector<OfflineCheck>& checks,
                           const OfflineCheckOptions& options);
