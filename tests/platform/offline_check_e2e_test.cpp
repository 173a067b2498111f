// The offline check on real pages: a page of live state passes it, and a copy that does not work
// offline fails it on each count.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "testsupport/offline_check.h"

namespace {

OfflineCheckOptions CheckOptions() { return {.program = KESTRUNE_PROGRAM}; }

// A page whose parts scripts made and a user filled in, archived, then opened from disk with its
// server gone: it reads and looks as the live page did.
TEST(OfflineCheckE2eTest, APageOfLiveStateWorksOffline) {
    const OfflineFixture fixture{
        .folder = std::filesystem::path(KESTRUNE_FIXTURES) / "live_state",
        .before_save =
            "document.getElementById('name').value = 'Typed by the user';"
            " document.getElementById('agree').checked = true;"
            " document.getElementById('colour').selectedIndex = 2;"
            " document.getElementById('notes').value = 'typed\\nnotes';",
    };
    const std::vector<OfflineCheck> checks = {
        {"the typed value is shown",
         "document.getElementById('name').value === 'Typed by the user'"},
        {"the box is ticked", "document.getElementById('agree').checked"},
        {"the chosen option is selected", "document.getElementById('colour').value === 'blue'"},
        {"the typed notes are shown", "document.getElementById('notes').value === 'typed\\nnotes'"},
        {"the open shadow root is there",
         "document.getElementById('host').shadowRoot.textContent.includes('Open shadow root')"},
        {"the closed shadow root is drawn",
         "document.getElementById('closed-host').getBoundingClientRect().height > 0"},
        {"the canvas shows its picture",
         "getComputedStyle(document.getElementById('drawing')).backgroundImage"
         ".startsWith('url(\"data:image/png')"},
        {"the adopted sheet applies",
         "getComputedStyle(document.querySelector('.adopted')).color === 'rgb(0, 110, 90)'"},
        {"no script ran", "window.kestruneFixtureRan === undefined"},
    };

    const OfflineReport report = CheckOffline(fixture, checks, CheckOptions());

    EXPECT_TRUE(report.failures.empty()) << report.Failures() << report.saved_page;
    EXPECT_EQ(report.images, 2u) << "the page's picture and the one in its shadow root";
    std::cout << "same pixels: " << report.same_pixels * 100 << "%\n";
}

// The check itself: a copy with pictures that were never stored (one of them left pointing at the
// network), and that looks otherwise than the live page (scrolled), fails on each count.
TEST(OfflineCheckE2eTest, ACopyThatDoesNotWorkOfflineFailsTheCheck) {
    const OfflineFixture fixture{
        .folder = std::filesystem::path(KESTRUNE_FIXTURES) / "broken",
        .before_save = "window.scrollTo(0, 600)",
    };

    const OfflineReport report =
        CheckOffline(fixture, {{"a check that fails", "1 === 2"}}, CheckOptions());

    const std::string failures = report.Failures();
    for (const std::string expected :
         {"picture not shown: \"file://", "/missing.png\"",
          "picture not shown: \"http://localhost:",
          "a request left for the network: http://localhost:", "/gone.png",
          "a check that fails (gave false)", "the copy looks different"}) {
        EXPECT_NE(failures.find(expected), std::string::npos) << expected << "\n" << failures;
    }
    EXPECT_LT(report.same_pixels, 0.99);
}

}  // namespace
