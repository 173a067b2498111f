/*
 * Checks StartUp, which asks a browser for its pages, picks the one to name, fills PageName and
 * PageUrl from it, and makes the default Daily archive tree under the documents folder. With no
 * wanted target it asks ForegroundPage and then Pages, and looks for the front page's target id.
 * With a wanted target it asks only Pages, matching a target id first and then any URL that holds
 * the text. The last matching entry wins, and matches counts all of them. FakeBrowser returns the
 * results it is given and records each call, so the tests check both the outcome and which
 * questions were asked.
 */
#include "app/start_up.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/main_dialog_data.h"
#include "testsupport/fake_browser.h"
#include "testsupport/scoped_temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Calls = std::vector<std::string>;

// kNews and kNewsAgain share a host, so a URL search for it matches both and the later one, T3, is
// taken.
const PageEntry kNews{"T1", "News", "http://news.example/today"};
const PageEntry kMail{"T2", "Mail", "https://mail.example/inbox"};
const PageEntry kNewsAgain{"T3", "News, older", "http://news.example/yesterday"};

TEST(StartUpTest, TakesTheTitleAndUrlOfTheLastPageThatMatches) {
    struct Case {
        const char* name;
        std::string wanted;
        Result<PageEntry> foreground;
        Result<std::vector<PageEntry>> pages;
        std::string target;  // empty: no page matched
        std::string title;
        std::string url;
        // Counts every listed entry that matched, not only the one taken, so two entries for T2
        // give 2.
        int matches;
        bool failed;
        Calls calls;
    };
    const Status no_focus(-1, "No page of the browser is in front.");
    const Status gone(-32000, "The browser went away.");
    const std::vector<PageEntry> three = {kNews, kMail, kNewsAgain};
    // The same target listed twice, as a browser may while a page is being replaced.
    const PageEntry mail_renamed{"T2", "Mail (1)", "https://mail.example/inbox?1"};
    // A failure is expected when the front page cannot be found or the pages cannot be listed; a
    // wanted target that matches nothing is no failure.
    const Case cases[] = {
        {"the page in front",
         "",
         kMail,
         three,
         "T2",
         "Mail",
         kMail.url,
         1,
         false,
         {"ForegroundPage", "Pages"}},
        {"the later of two entries for it",
         "",
         kMail,
         std::vector<PageEntry>{kMail, kNews, mail_renamed},
         "T2",
         "Mail (1)",
         mail_renamed.url,
         2,
         false,
         {"ForegroundPage", "Pages"}},
        {"a page in front that is not listed",
         "",
         PageEntry{"T9", "Gone", "http://gone/"},
         three,
         "",
         "",
         "",
         0,
         false,
         {"ForegroundPage", "Pages"}},
        {"no pages at all",
         "",
         kMail,
         std::vector<PageEntry>{},
         "",
         "",
         "",
         0,
         false,
         {"ForegroundPage", "Pages"}},
        {"no page in front", "", no_focus, three, "", "", "", 0, true, {"ForegroundPage", "Pages"}},
        {"pages that cannot be listed",
         "",
         kMail,
         gone,
         "",
         "",
         "",
         0,
         true,
         {"ForegroundPage", "Pages"}},
        {"a target id", "T1", no_focus, three, "T1", "News", kNews.url, 1, false, {"Pages"}},
        {"part of a URL: the last page whose URL holds it",
         "news.example",
         no_focus,
         three,
         "T3",
         "News, older",
         kNewsAgain.url,
         2,
         false,
         {"Pages"}},
        {"a target id over a URL that holds it",
         "T2",
         no_focus,
         std::vector<PageEntry>{kMail, PageEntry{"T4", "Shop", "http://shop/T2"}},
         "T2",
         "Mail",
         kMail.url,
         1,
         false,
         {"Pages"}},
        {"a target that nothing matches", "weather", kMail, three, "", "", "", 0, false, {"Pages"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own documents folder, so the tree check below sees only what this
        // StartUp made.
        const ScopedTempDir temp;
        FakeBrowser browser;
        browser.foreground = c.foreground;
        browser.pages = c.pages;
        MainDialogMembers members;
        // Turned off so that the check below shows StartUp turns it back on.
        members.SaveImages = false;

        // The documents folder does not exist beforehand; StartUp makes it along with the tree.
        const StartUpResult result =
            StartUp(&browser, c.wanted, (temp.path() / "Documents").string(), members);

        EXPECT_EQ(result.target_page, c.target);
        EXPECT_EQ(members.PageName, c.title);
        EXPECT_EQ(members.PageUrl, c.url);
        EXPECT_EQ(result.matches, c.matches);
        EXPECT_EQ(!result.failure.ok(), c.failed) << result.failure.message();
        // ForegroundPage appears only in the cases with no wanted target, even where a front page
        // is available.
        EXPECT_EQ(browser.calls, c.calls);
        EXPECT_TRUE(members.SaveImages);
        // The tree is made even when the browser fails or nothing matches.
        EXPECT_TRUE(fs::is_directory(temp.path() / "Documents" / "Daily archive" / "Papers"));
    }
}

TEST(StartUpTest, ReportsWhyTheBrowserCouldNotNameAPage) {
    struct Case {
        const char* name;
        std::string wanted;
        Result<PageEntry> foreground;
        Result<std::vector<PageEntry>> pages;
        std::string failure;
        bool pages_unlisted;
    };
    const Status no_focus(-1, "No page of the browser is in front.");
    const Status gone(-32000, "The browser went away.");
    const std::vector<PageEntry> two = {kNews, kMail};
    // When the pages cannot be listed, their failure is reported and pages_unlisted is set, even
    // if the front page failed too; the front page's own failure is reported only when the list
    // came back.
    const Case cases[] = {
        {"no page in front", "", no_focus, two, no_focus.message(), false},
        {"pages not listed", "", kMail, gone, gone.message(), true},
        // The page in front is asked for by listing the pages, so its failure may be theirs.
        {"neither", "", Status(-32000, "Target.getTargets failed."), gone, gone.message(), true},
        {"pages not listed for a target", "T1", no_focus, gone, gone.message(), true},
        {"a target without a page", "weather", no_focus, two, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBrowser browser;
        browser.foreground = c.foreground;
        browser.pages = c.pages;
        MainDialogMembers members;
        const StartUpResult result = StartUp(&browser, c.wanted, "", members);
        EXPECT_TRUE(result.target_page.empty());
        EXPECT_EQ(result.failure.message(), c.failure);
        EXPECT_EQ(result.pages_unlisted, c.pages_unlisted);
    }
}

TEST(StartUpTest, WithoutABrowserMakesTheTreeAndMatchesNothing) {
    const ScopedTempDir temp;
    MainDialogMembers members;
    members.SaveImages = false;
    // A null browser is accepted: nothing matches and no failure is reported, but the tree is
    // still made and SaveImages turned back on.
    const StartUpResult result =
        StartUp(nullptr, "", (temp.path() / "Documents").string(), members);
    EXPECT_TRUE(result.target_page.empty());
    EXPECT_EQ(result.matches, 0);
    EXPECT_TRUE(result.failure.ok());
    EXPECT_TRUE(members.PageName.empty());
    EXPECT_TRUE(members.PageUrl.empty());
    EXPECT_TRUE(members.SaveImages);
    EXPECT_TRUE(fs::is_directory(temp.path() / "Documents" / "Daily archive" / "Internet"));
}

}  // namespace
