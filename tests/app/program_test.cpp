/*
 * Drives RunProgram end to end and checks what each run leaves behind: its exit status, the exact
 * text on standard output and error, the archives, contents files, options and settings files,
 * desktop notices, progress stages and search index rows. Most tests build a ProgramHarness, which
 * points HOME, XDG_CONFIG_HOME and KESTRUNE_HOME into a fresh temporary folder, moves into it and
 * fixes the date at 7 March 2005. It wires ProgramServices to a FakeBrowser with two pages, a
 * FakeUrlCache and string streams. Its connect and launch services record the addresses they get
 * and hand out BorrowedBrowser wrappers, so the browser's call log can be checked after the run.
 * Archives are read back by CheckWithReaders and by Python's zipfile, independently of the
 * program. The second namespace covers the search index: each save adds one row, and a rebuild
 * from the archives must give the same rows.
 */
#include "app/program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "app/main_dialog_data.h"
#include "app/options_file.h"
#include "app/printing_user_interface.h"
#include "app/save_reporting.h"
#include "archive/archive_tree.h"
#include "index/page_index.h"
#include "platform/curl/curl_url_parser.h"
#include "platform/devtools/devtools_browser.h"
#include "platform/system/zip_library_loader.h"
#include "testsupport/fake_browser.h"
#include "testsupport/fake_document.h"
#include "testsupport/fake_downloader.h"
#include "testsupport/fake_url_cache.h"
#include "testsupport/file_bytes.h"
#include "testsupport/local_date.h"
#include "testsupport/loopback_http_server.h"
#include "testsupport/scoped_environment.h"
#include "testsupport/scoped_temp_dir.h"
#include "testsupport/zip_readers.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

using Arguments = std::vector<std::string>;

// A relative path of `length` characters, folder in folder, longer than the system looks up.
std::string LongPath(std::size_t length) {
    // Filled with "deep/" while a whole one still fits, then padded with 'x'. For 12: two "deep/"
    // make 10 characters, a third would make 15, so "xx" pads to 12. For 5000: exactly 1000
    // "deep/" fit, nothing is padded, and the path ends in '/'.
    std::string path;
    while (path.size() + 5 <= length) path += "deep/";
    // A length under 5 gives only 'x' characters, and 0 gives an empty path.
    return path + std::string(length - path.size(), 'x');
}

// Every archive under `folder`.
std::vector<fs::path> ArchivesUnder(const fs::path& folder) {
    // Throws if `folder` is missing; the callers pass the temporary root, which exists for the
    // harness's whole life.
    std::vector<fs::path> archives;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // The comparison is case sensitive, so only the upper-case ".ZIP" names that the program
        // writes are counted.
        if (entry.path().extension() == ".ZIP") archives.push_back(entry.path());
    }
    return archives;
}

// Lends a browser that the test keeps, so that its calls can be looked at after the run.
class BorrowedBrowser final : public Browser {
  public:
    // Holds a reference and owns nothing. The program owns and destroys only this wrapper, so the
    // harness's FakeBrowser outlives every run and its `calls` list builds up across runs on one
    // harness.
    explicit BorrowedBrowser(Browser& browser) : browser_(browser) {}
    // Each of the three calls is passed on unchanged, so results and failures set on the
    // FakeBrowser reach the program as they are.
    Result<std::vector<PageEntry>> Pages() override { return browser_.Pages(); }
    Result<PageEntry> ForegroundPage() override { return browser_.ForegroundPage(); }
    Result<std::unique_ptr<Document>> OpenDocument(const std::string& target_id) override {
        return browser_.OpenDocument(target_id);
    }

  private:
    Browser& browser_;
};

// News is plain http with target T1 and Mail is https with target T2. Expected messages, archive
// entry names and contents lines are built from these fields.
const PageEntry kNews{"T1", "News", "http://news.example/today.htm"};
const PageEntry kMail{"T2", "Mail", "https://mail.example/inbox.htm"};

// One run of the program over a fake browser with two pages, the mail page in front, started in
// a fresh folder with its own home, data folder and documents folder, saving on 7 March 2005
// through the real ZIP library.
class ProgramHarness {
  public:
    // The environment is redirected before any run, so the program's home, configuration and data
    // folders all fall inside the temporary folder.
    ProgramHarness() {
        environment_.Set("HOME", home_.string());
        environment_.Set("XDG_CONFIG_HOME", (home_ / ".config").string());
        environment_.Set("KESTRUNE_HOME", data_.string());
        // Both pages' logo.gif is in the browser's cache, so a default save finds its only picture
        // there and archives three entries: the page, its folder and logo.gif.
        cache_.contents = {{"http://news.example/logo.gif", "GIF89a"},
                           {"https://mail.example/logo.gif", "GIF89a"}};
        // Pages lists News before Mail, which decides which page a target matching both takes.
        browser.pages = std::vector<PageEntry>{kNews, kMail};
        browser.foreground = kMail;
        for (const PageEntry& page : {kNews, kMail}) {
            // Each OpenDocument call builds a fresh document through this factory. The lambda
            // captures `this`, so a document may only be made while the harness is alive.
            browser.documents[page.target_id] = [this, page] {
                auto document = FakeDocument::WithHtml(
                    page.url, page.title,
                    "<html><body><img src=\"logo.gif\"><p>" + page.title + "</p></body></html>");
                // The cache pointer makes the page's pictures come from the browser. Factories
                // that leave it unset, as GivePicturesNoOneHas does, send every picture to the
                // FakeDownloader.
                document->cache = &cache_;
                return document;
            };
        }
    }

    // Run may be called more than once on one harness. The current folder, the streams,
    // `connected_to` and the browser's calls carry over from one run to the next.
    int Run(const Arguments& arguments) { return RunProgram(arguments, services); }

    // Both streams keep everything written since the harness was made, so a second run's text
    // follows the first's.
    std::string Out() const { return out_.str(); }
    std::string Err() const { return err_.str(); }

    const fs::path& root() const { return temp_.path(); }
    const fs::path& data() const { return data_; }
    // What the browser has of the pages' resources.
    FakeUrlCache& cache() { return cache_; }
    // Runs create this folder with its subfolders Development, Internet and Papers, as the tests'
    // messages and paths show.
    fs::path Daily() const { return home_ / "Documents" / "Daily archive"; }

    // Tests change its pages, foreground result and document factories before a run to shape what
    // the program sees.
    FakeBrowser browser;
    // Every address passed to connect, in call order, whether the connection succeeded or not.
    std::vector<std::string> connected_to;
    // A default Status lets connect succeed; set it to a failure to make every connect return it.
    Status connect_failure;
    // Every URL passed to launch, in call order.
    std::vector<std::string> launched;

  private:
    // Members are initialized in declaration order, so the temporary folder exists before
    // start_in_ moves into it and before home_ and data_ are derived from its path.
    ScopedTempDir temp_;
    const ScopedCurrentDirectory start_in_{temp_.path()};
    const fs::path home_ = temp_.path() / "home";
    const fs::path data_ = temp_.path() / "data";
    ScopedEnvironment environment_;
    std::ostringstream out_;
    std::ostringstream err_;
    // User interface messages go to err_, and its wait does nothing, so they show in Err() and
    // tests never sleep.
    PrintingUserInterface ui_{err_, [](std::chrono::milliseconds) {}};
    FakeUrlCache cache_;
    FakeDownloader downloader_;
    // The real ZIP library loader, so every archive is an actual file that outside readers can
    // check.
    DzEz32Loader zip_library_;
    CurlUrlParser url_parser_;

  public:
    // Declared after the private members because its initializers refer to them, and members are
    // initialized in declaration order.
    ProgramServices services{
        .out = out_,
        .err = err_,
        .ui = ui_,
        .downloader = downloader_,
        .url_parser = url_parser_,
        .zip_library = zip_library_,
        .today = [] { return LocalDate(2005, 3, 7); },
        .pause = [](std::chrono::milliseconds) {},
        .connect = [this](const std::string& url) -> Result<std::unique_ptr<Browser>> {
            // Recorded before the failure check, so a refused connection still shows in
            // `connected_to`.
            connected_to.push_back(url);
            // Returned as the failure result, so the program sees the same error a real refusal
            // would give.
            if (!connect_failure.ok()) return connect_failure;
            // Each connect makes a new wrapper over the same FakeBrowser.
            return std::unique_ptr<Browser>(std::make_unique<BorrowedBrowser>(browser));
        },
        .launch = [this](const std::string& url) -> Result<LaunchedPage> {
            // Launch succeeds whatever URL it gets and reports News's target as the loaded page.
            // So every --open run archives News, and the program calls no ForegroundPage for it.
            launched.push_back(url);
            // The launched page's target id lets the program open that document directly.
            return LaunchedPage{std::make_unique<BorrowedBrowser>(browser), kNews.target_id};
        },
        .run_main_dialog = {},
        .devtools_from_environment = "",
    };
};

// The choices of a save of the page `title` at `url` into the daily archive's subfolder INTERNET.
SaveChoices InternetChoices(const ProgramHarness& run, const std::string& title,
                            const std::string& url) {
    // Folder ends in '/', as the program's own choices do. The upper-case subfolder INTERNET still
    // lands in the folder "Internet" on disk, as the archive paths in these tests show.
    SaveChoices choices;
    choices.PageName = title;
    choices.PageUrl = url;
    choices.Folder = run.Daily().string() + "/";
    choices.Subfolder = "INTERNET";
    return choices;
}

// Gives `page` pictures that neither the browser nor the network has, one of them twice.
void GivePicturesNoOneHas(ProgramHarness& run, const PageEntry& page) {
    run.browser.documents[page.target_id] = [page] {
        return std::unique_ptr<Document>(
            FakeDocument::WithHtml(page.url, page.title,
                                   "<html><body><img src=\"img/gone.png\"><img src=\"/gone.png\">"
                                   "<img src=\"img/gone.png\"><p>" +
                                       page.title + "</p></body></html>"));
    };
}

TEST(RunProgramTest, BatchArchivesThePageInFrontIntoTheDailyArchive) {
    ProgramHarness run;
    // Without --target the page in front, Mail (T2), is archived.
    ASSERT_EQ(run.Run({"--batch"}), 0) << run.Err();

    // The name is the subfolder plus the date as yymmdd: 7 March 2005 gives 050307.
    const fs::path archive = run.Daily() / "Internet" / "INTERNET_050307.ZIP";
    // The three entries are the page, its resource folder and logo.gif from the cache.
    const ReaderVerdict verdict = CheckWithReaders(archive.string(), 3);
    ASSERT_TRUE(verdict.ok) << verdict.failures;
    const std::string page = verdict.entries[0].name;
    EXPECT_TRUE(page.starts_with("mail_") && page.ends_with(".htm")) << page;
    EXPECT_TRUE(verdict.entries[2].name.ends_with("_files/logo.gif"));
    // Standard output is exactly two lines, the archive path and then the page's entry name, so
    // scripts can read them.
    EXPECT_EQ(run.Out(), archive.string() + "\n" + page + "\n");
    EXPECT_EQ(run.Err(), "");
    // One contents line, preceded by CRLF, holding archive, subfolder, entry, title and URL
    // separated by three blanks.
    EXPECT_EQ(ReadFileBytes(run.Daily() / "Internet" / "INTERNET_Contents.txt"),
              "\r\nINTERNET_050307.ZIP   INTERNET   " + page +
                  "   Mail   https://mail.example/inbox.htm\r\n");

    // With no --devtools and no address from the environment, the program connects to this default
    // address.
    EXPECT_EQ(run.connected_to, std::vector<std::string>{"http://127.0.0.1:9222"});
    // The page in front is found first, then looked up among all pages, then opened by its id.
    EXPECT_EQ(run.browser.calls,
              (std::vector<std::string>{"ForegroundPage", "Pages", "OpenDocument T2"}));
    // equivalent() compares the folders themselves, not how their paths are spelled.
    EXPECT_TRUE(fs::equivalent(fs::current_path(), run.data()));
    // A batch run changes no default, so it leaves the settings file alone.
    EXPECT_FALSE(fs::exists(run.data() / "Kestrune.stg"));
}

TEST(RunProgramTest, ASavedPageThatLacksResourcesListsThemOnStandardError) {
    // Each case pairs the arguments with the page that run archives: --batch takes Mail, the one
    // in front, and --open takes News, the launched page.
    const struct {
        Arguments arguments;
        PageEntry page;
    } cases[] = {
        {{"--batch"}, kMail},
        {{"--open", "news.example"}, kNews},
    };
    // A fresh harness for each case, so streams and archives from one case never reach the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        ProgramHarness run;
        GivePicturesNoOneHas(run, c.page);
        ASSERT_EQ(run.Run(c.arguments), 0) << run.Err();

        // Standard output stays the archive and the page file, for scripts to read.
        const std::string archive = (run.Daily() / "Internet" / "INTERNET_050307.ZIP").string();
        const std::string out = run.Out();
        ASSERT_TRUE(out.starts_with(archive + "\n")) << out;
        // Two newlines means nothing beyond the two script lines reached standard output.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
        const std::string site = c.page.url.substr(0, c.page.url.rfind('/'));
        // Each missing URL appears once, in page order, each with its reason in brackets.
        EXPECT_EQ(run.Err(), "2 resources could not be stored:\n  " + site +
                                 "/img/gone.png (download failed)\n  " + site +
                                 "/gone.png (download failed)\n");
    }
}

TEST(RunProgramTest, BatchTakesTheStoredDefaultsAndTheCommandLineOverThem) {
    ProgramHarness run;
    // A folder that holds only the subfolder Recipes, so a save into it must take the subfolder
    // stored in the settings.
    const fs::path stored = run.root() / "stored";
    fs::create_directories(stored / "Recipes");
    fs::create_directories(run.data());
    // Written byte for byte, so the comparison after the run shows the program left the settings
    // file exactly as it was.
    const std::string settings = "\x01\0\0\0"s + std::string(26, '\0') + "ppprrrsfl_RECIPES\0"s +
                                 "ppprrrfld_" + stored.string() + "/" + '\0';
    WriteFileBytes(run.data() / "Kestrune.stg", settings);

    ASSERT_EQ(run.Run({"--batch", "--period", "monthly"}), 0) << run.Err();
    // The stored folder and subfolder are used, while --period monthly from the command line gives
    // the four-digit name 0503.
    EXPECT_TRUE(CheckWithReaders((stored / "Recipes" / "RECIPES_0503.ZIP").string(), 3).ok);
    // A batch run reads the stored defaults but does not rewrite them, even when the command line
    // overrides them.
    EXPECT_EQ(ReadFileBytes(run.data() / "Kestrune.stg"), settings);

    // A relative folder is taken from where the program was started, not from its data folder.
    fs::current_path(run.root());
    // Only the capitalized folder "Papers" exists; the lower-case "papers" on the command line
    // still finds it, and the archive name is upper case.
    fs::create_directories(run.root() / "mine" / "Papers");
    // --target T1 picks News, and --period annual gives the two-digit year 05.
    ASSERT_EQ(run.Run({"--batch", "--target", "T1", "--folder", "mine", "--subfolder", "papers",
                       "--period", "annual"}),
              0)
        << run.Err();
    const fs::path archive = run.root() / "mine" / "Papers" / "PAPERS_05.ZIP";
    const ReaderVerdict verdict = CheckWithReaders(archive.string(), 3);
    ASSERT_TRUE(verdict.ok) << verdict.failures;
    EXPECT_TRUE(verdict.entries[0].name.starts_with("news_"));
    // ends_with, because Out() still holds the first run's two lines before this run's.
    EXPECT_TRUE(run.Out().ends_with(archive.string() + "\n" + verdict.entries[0].name + "\n"));
}

TEST(RunProgramTest, ATargetThatSeveralPagesMatchTakesTheLastAndSaysSo) {
    ProgramHarness run;
    // "example" is part of both pages' URLs, so both match.
    ASSERT_EQ(run.Run({"--batch", "--target", "example"}), 0) << run.Err();
    // The warning names the last match in the browser's page order, which is Mail.
    EXPECT_EQ(run.Err(),
              "kestrune: 2 open pages match \"example\"; archiving the last of them, "
              "https://mail.example/inbox.htm\n");
    // With a target given there is no ForegroundPage call: the pages are listed and the chosen one
    // is opened.
    EXPECT_EQ(run.browser.calls, (std::vector<std::string>{"Pages", "OpenDocument T2"}));
}

TEST(RunProgramTest, ABatchThatCannotSaveSaysWhyAndArchivesNothing) {
    // Each case changes one thing in a fresh harness, gives arguments, and lists parts that must
    // all appear on standard error.
    struct Case {
        const char* name;
        std::function<void(ProgramHarness&)> prepare;
        Arguments arguments;
        std::vector<std::string> message_parts;
    };
    const Case cases[] = {
        {"unreachable browser",
         [](ProgramHarness& run) { run.connect_failure = Status(-1, "Connection refused"); },
         {"--batch", "--devtools", "http://127.0.0.1:9333"},
         {"kestrune: Could not reach the browser: Connection refused\n"}},
        {"no page in front",
         [](ProgramHarness& run) {
             // Setting foreground to a Status makes ForegroundPage fail with that message.
             run.browser.foreground = Status(-1, "No page of the browser is in front.");
         },
         {"--batch"},
         {"kestrune: Found no page to archive: No page of the browser is in front.\n"}},
        {"no page for the target",
         [](ProgramHarness&) {},
         {"--batch", "--target", "weather"},
         {"No open page has the target id \"weather\" or a URL that contains it."}},
        {"tab closed before the save",
         [](ProgramHarness& run) { run.browser.documents.clear(); },
         {"--batch"},
         {"Could not read the page https://mail.example/inbox.htm: No target with id T2."}},
        {"missing folder",
         [](ProgramHarness&) {},
         {"--batch", "--folder", "/nonexistent/kestrune"},
         {"The archive folder /nonexistent/kestrune does not exist."}},
        // Paths the system refuses to look up get a message, as a missing folder does.
        {"folder path of 5,000 characters",
         [](ProgramHarness&) {},
         {"--batch", "--folder", LongPath(5000)},
         {"The archive folder ", " cannot be used: File name too long."}},
        // Tests run as root, whom no permission stops: a folder that cannot be searched is made
        // with a link that leads to itself.
        {"folder that cannot be searched",
         [](ProgramHarness& run) { fs::create_directory_symlink("loop", run.root() / "loop"); },
         {"--batch", "--folder", "loop"},
         {"The archive folder /", "/loop cannot be used: Too many levels of symbolic links."}},
        {"missing subfolder",
         [](ProgramHarness&) {},
         {"--batch", "--subfolder", "TRAVEL"},
         {"has no subfolder TRAVEL; its subfolders are: DEVELOPMENT, INTERNET, PAPERS."}},
        {"a folder without the default subfolder",
         [](ProgramHarness& run) { fs::create_directories(run.root() / "other" / "Recipes"); },
         {"--batch", "--folder", "other"},
         {"No subfolder of ", "Give one with --subfolder; there are: RECIPES."}},
        {"unusable data folder",
         [](ProgramHarness& run) {
             // A plain file, so the path below it cannot become a folder.
             std::ofstream(run.root() / "file") << "not a folder";
             // Set after the harness's constructor, so it replaces the KESTRUNE_HOME that the
             // constructor chose.
             setenv("KESTRUNE_HOME", (run.root() / "file" / "data").c_str(), 1);
         },
         {"--batch"},
         {"Could not use ", "/file/data as Kestrune's data folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramHarness run;
        c.prepare(run);
        // Every failing batch ends with status 1.
        EXPECT_EQ(run.Run(c.arguments), 1);
        for (const std::string& part : c.message_parts) {
            EXPECT_NE(run.Err().find(part), std::string::npos) << run.Err();
        }
        // Nothing on standard output, so scripts never read a path for an archive that does not
        // exist.
        EXPECT_EQ(run.Out(), "");
        // No .ZIP file anywhere under the temporary root, the daily archive included.
        EXPECT_TRUE(ArchivesUnder(run.root()).empty());
    }
}

TEST(RunProgramTest, OpenArchivesTheUrlInABrowserOfItsOwn) {
    ProgramHarness run;
    // --open goes through launch rather than connect, and --subfolder Papers takes the archive out
    // of INTERNET.
    ASSERT_EQ(run.Run({"--open", kNews.url, "--subfolder", "Papers"}), 0) << run.Err();
    EXPECT_EQ(run.launched, std::vector<std::string>{kNews.url});
    EXPECT_TRUE(run.connected_to.empty());
    // The launched target id is opened directly after the page list, with no ForegroundPage call.
    EXPECT_EQ(run.browser.calls, (std::vector<std::string>{"Pages", "OpenDocument T1"}));
    EXPECT_TRUE(CheckWithReaders((run.Daily() / "Papers" / "PAPERS_050307.ZIP").string(), 3).ok);

    ProgramHarness failing;
    // A launch that fails; its message is quoted after the URL in the program's error.
    failing.services.launch = [](const std::string&) -> Result<LaunchedPage> {
        return Status(-1, "Chromium is not installed.");
    };
    EXPECT_EQ(failing.Run({"--open", kNews.url}), 1);
    EXPECT_EQ(failing.Err(),
              "kestrune: Could not load http://news.example/today.htm in a browser of "
              "kestrune's own: Chromium is not installed.\n");

    ProgramHarness without_launcher;
    // An empty launch function makes --open report that it is unavailable, before anything is
    // saved.
    without_launcher.services.launch = nullptr;
    EXPECT_EQ(without_launcher.Run({"--open", kNews.url}), 1);
    EXPECT_NE(without_launcher.Err().find("--open is not available yet"), std::string::npos);
    EXPECT_TRUE(ArchivesUnder(without_launcher.root()).empty());
}

TEST(RunProgramTest, HelpVersionAndTheMissingDialogNeedNoBrowser) {
    struct Case {
        Arguments arguments;
        int status;
        std::string out_start;
        std::string err_part;
    };
    // Each case gives the exit status, the start of standard output and a part of standard error;
    // an empty expectation means that stream must stay empty.
    const Case cases[] = {
        {{"--help"}, 0, "Usage: kestrune [OPTION]...\n", ""},
        {{"--version"}, 0, "kestrune 1.0\n", ""},
        {{}, 1, "", "kestrune: this kestrune was built without its dialogs."},
        {{"--period", "weekly"}, 1, "", "Try 'kestrune --help' for more information.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ProgramHarness run;
        EXPECT_EQ(run.Run(c.arguments), c.status);
        EXPECT_TRUE(run.Out().starts_with(c.out_start)) << run.Out();
        // Out() and Err() must be empty exactly when the case expects nothing, so no stray text
        // passes unnoticed.
        EXPECT_EQ(run.Out().empty(), c.out_start.empty());
        EXPECT_NE(run.Err().find(c.err_part), std::string::npos) << run.Err();
        EXPECT_EQ(run.Err().empty(), c.err_part.empty());
        EXPECT_TRUE(run.connected_to.empty());
        // None of these runs creates the data folder.
        EXPECT_FALSE(fs::exists(run.data()));
    }
}

// A main dialog that records what it opened with and saves with the choices a user made.
struct ScriptedDialog {
    // Has the dialog runner's signature, so std::bind_front can turn a ScriptedDialog into
    // run_main_dialog.
    bool Run(const MainDialogMembers& start, const std::string& documents_folder,
             const SaveCommand& save) {
        // Kept so tests can see which page and defaults the dialog was filled with.
        opened_with = start;
        documents = documents_folder;
        // Plays the scripted saves in order, as if the user had pressed Save with each set of
        // choices.
        for (const SaveChoices& choices : saves) {
            results.push_back(save(choices));
            // A nonzero result (1 means the page was saved) closes the dialog and reports success;
            // a zero keeps it open for the next scripted save.
            if (results.back() != 0) return true;
        }
        // When every save failed, or none was scripted, the dialog closes as if cancelled, and the
        // run then ends with status 1.
        return false;
    }
    std::vector<SaveChoices> saves;
    MainDialogMembers opened_with;
    std::string documents;
    std::vector<int> results;
};

TEST(RunProgramTest, TheDialogOpensWithThePageInFrontAndArchivesIt) {
    ProgramHarness run;
    ScriptedDialog dialog;
    SaveChoices choices;
    choices.Folder = run.Daily().string() + "/";
    choices.Subfolder = "PAPERS";
    // A monthly save turns the archive name into PAPERS_0503.
    choices.ZipType = ArchivePeriod::kMonthly;
    dialog.saves = {choices};
    // Binds a pointer to `dialog`, which must stay alive until the run returns.
    run.services.run_main_dialog = std::bind_front(&ScriptedDialog::Run, &dialog);

    ASSERT_EQ(run.Run({}), 0) << run.Err();
    EXPECT_EQ(dialog.opened_with.PageName, kMail.title);
    EXPECT_EQ(dialog.opened_with.PageUrl, kMail.url);
    // Pictures are saved unless the user turns them off.
    EXPECT_TRUE(dialog.opened_with.SaveImages);
    // The documents folder comes from HOME, which the harness set to root/home.
    EXPECT_EQ(dialog.documents, (run.root() / "home" / "Documents").string());
    // One save, and it returned 1.
    EXPECT_EQ(dialog.results, std::vector<int>{1});
    // The archive holds the page in front, and the run is in the data folder.
    const ReaderVerdict verdict =
        CheckWithReaders((run.Daily() / "Papers" / "PAPERS_0503.ZIP").string(), 3);
    ASSERT_TRUE(verdict.ok) << verdict.failures;
    EXPECT_TRUE(verdict.entries[0].name.starts_with("mail_")) << verdict.entries[0].name;
    // The run ends in the data folder, as a batch run does.
    EXPECT_EQ(fs::current_path(), run.data());
}

// A server that takes longer than a second over each resource, then fails it.
class SlowDownloader final : public ResourceDownloader {
  public:
    // Sleeps just past one second, then returns an empty result, which the program counts as a
    // resource it could not store.
    std::string DownloadResource(const std::string&, const fs::path&) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        return {};
    }
};

TEST(RunProgramTest, EveryRunTakesTheKeptTimeLimitUnlessTheCommandLineGivesOne) {
    struct Case {
        const char* name;
        Arguments arguments;
        // The three expectation fields below are per case; together they say which time limit the
        // run must have applied.
        std::optional<int> kept;    // seconds in the options file; nothing: no file
        bool set_in_dialog;         // the options file is written while the dialog is open
        std::optional<int> cut_at;  // the limit the run says ran out, or nothing
    };
    const Case cases[] = {
        {"batch, kept", {"--batch"}, 1, false, 1},
        {"batch, given over kept", {"--batch", "--time-limit", "60"}, 1, false, std::nullopt},
        {"batch, given under kept", {"--batch", "--time-limit=1"}, 60, false, 1},
        {"batch, neither", {"--batch"}, std::nullopt, false, std::nullopt},
        {"open, kept", {"--open", "news.example"}, 1, false, 1},
        {"dialog, set while open", {}, 1, true, 1},
        {"dialog, given over set", {"--time-limit", "60"}, 1, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramHarness run;
        // One image that the browser has not cached, on a slow server.
        for (const PageEntry& page : {kNews, kMail}) {
            run.browser.documents[page.target_id] = [page] {
                return FakeDocument::WithHtml(page.url, page.title,
                                              "<html><body><img src=\"slow.gif\"></body></html>");
            };
        }
        SlowDownloader slow;
        // The services are built anew, taking everything from the harness except the downloader
        // and the dialog.
        const ProgramServices& usual = run.services;
        ProgramServices services{
            .out = usual.out,
            .err = usual.err,
            .ui = usual.ui,
            .downloader = slow,
            .url_parser = usual.url_parser,
            .zip_library = usual.zip_library,
            .today = usual.today,
            .pause = usual.pause,
            .connect = usual.connect,
            .launch = usual.launch,
            .run_main_dialog = {},
            .devtools_from_environment = "",
        };
        const fs::path options = run.data() / kOptionsFile;
        // In dialog cases the file is written only once the dialog is open, so the run must read
        // it when Save is pressed, not at start.
        if (c.kept && !c.set_in_dialog) {
            fs::create_directories(run.data());
            // The limit is written through the program's own writer for the options file.
            ASSERT_TRUE(WriteKeptTimeLimit(std::chrono::seconds(*c.kept), options));
        }
        // Used only by the cases without --batch or --open; it saves once into INTERNET and
        // reports whether that worked.
        services.run_main_dialog = [&](const MainDialogMembers&, const std::string&,
                                       const SaveCommand& save) {
            if (c.set_in_dialog) {
                EXPECT_TRUE(WriteKeptTimeLimit(std::chrono::seconds(*c.kept), options));
            }
            SaveChoices choices;
            choices.Folder = run.Daily().string() + "/";
            choices.Subfolder = "INTERNET";
            choices.SaveImages = true;
            // The save returns 1 when the page was archived.
            return save(choices) == 1;
        };

        // Calls RunProgram directly, since the services passed differ from the harness's.
        ASSERT_EQ(RunProgram(c.arguments, services), 0) << run.Err();
        // One slow picture takes 1.1 s. A limit of 1 s cuts it off and names "(1 s:"; a limit of
        // 60 s lets it finish, so nothing is reported as archived without it.
        if (c.cut_at) {
            EXPECT_NE(run.Err().find("archived without 1 of its resources: the time for storing "
                                     "them (" +
                                     std::to_string(*c.cut_at) + " s:"),
                      std::string::npos)
                << run.Err();
        } else {
            EXPECT_EQ(run.Err().find("archived without"), std::string::npos) << run.Err();
        }
    }
}

// The bytes of the entry `entry` of `archive`, as Python's zipfile reads them.
std::string EntryBytes(const fs::path& archive, const std::string& entry) {
    // Runs python3 as a reader independent of the program, so the page's bytes are checked as any
    // other ZIP tool would see them. Python must be on PATH.
    const ProcessResult result =
        RunProcess({"python3", "-c",
                    "import sys, zipfile\n"
                    "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))",
                    archive.string(), entry});
    // On failure the output holds Python's error, which the expectation prints.
    EXPECT_EQ(result.exit_code, 0) << result.output;
    return result.output;
}

// Both pages hold parts that only modern pages have: a picture chosen by srcset and a background
// in a style attribute. The browser has every picture.
void GivePagesModernParts(ProgramHarness& run) {
    for (const PageEntry& page : {kNews, kMail}) {
        const std::string site = page.url.substr(0, page.url.rfind('/') + 1);
        for (const char* name : {"big.gif", "bg.gif"}) {
            // Each picture's bytes include its name, so the two cannot be mixed up. logo.gif is
            // already cached by the harness.
            run.cache().contents[site + name] = "GIF89a " + std::string(name);
        }
        // Captures `run` by reference, so the document must be opened while that harness is alive.
        run.browser.documents[page.target_id] = [&run, page] {
            auto document =
                FakeDocument::WithHtml(page.url, page.title,
                                       "<html><body><img src=\"logo.gif\" srcset=\"big.gif 2x\"><p "
                                       "style=\"background:url(bg.gif)\">" +
                                           page.title + "</p></body></html>");
            // With the cache set, every picture comes from the browser and no download fails.
            document->cache = &run.cache();
            return document;
        };
    }
}

// The page file `page` as a save with modern parts off writes it, made with the program's services
// but without the program.
std::string ClassicPage(const PageEntry& page) {
    // A harness of its own, used only for its services and page factories; RunProgram is never
    // called on it.
    ProgramHarness run;
    GivePagesModernParts(run);
    fs::create_directories(run.data());
    // SaveToArchive is called directly, so the default folders that a program run would create are
    // made here first.
    CreateDefaultFolders((run.root() / "home" / "Documents").string());
    // The same services a run would use, with modern parts turned off.
    const SaveServices services{
        .data_folder = run.data(),
        .ui = run.services.ui,
        .downloader = run.services.downloader,
        .url_parser = run.services.url_parser,
        .zip_library = run.services.zip_library,
        .today = run.services.today,
        .pause = run.services.pause,
        .modern_parts = false,
    };
    SavedPage saved;
    // Saves into the daily archive's INTERNET subfolder, as the program runs in the test below do.
    EXPECT_EQ(SaveToArchive(InternetChoices(run, page.title, page.url),
                            run.browser.documents[page.target_id](), services, &saved),
              SaveOutcome::kSaved)
        << run.Err();
    // The entry is read back with Python, the same way the program's saves are read in the test.
    return EntryBytes(saved.archive_path, saved.page_file);
}

TEST(RunProgramTest, ClassicAndTheSettingsDialogsChoiceDecideWhetherModernPartsAreStored) {
    struct Case {
        const char* name;
        Arguments arguments;
        // The three per-case fields below decide whether the run must store the modern parts.
        std::optional<std::string> kept;  // the options file; nothing: no file
        bool set_in_dialog;               // the options file is written while the dialog is open
        bool modern;                      // whether the save stores the modern parts
    };
    const Case cases[] = {
        {"batch", {"--batch"}, std::nullopt, false, true},
        {"batch, classic", {"--batch", "--classic"}, std::nullopt, false, false},
        {"batch, kept off", {"--batch"}, "modern-parts=no\n", false, false},
        {"batch, classic over kept on",
         {"--batch", "--classic"},
         "modern-parts=yes\n",
         false,
         false},
        {"batch, a bad kept value", {"--batch"}, "modern-parts=off\n", false, true},
        {"open, classic", {"--open", "news.example", "--classic"}, std::nullopt, false, false},
        {"open, kept off", {"--open", "news.example"}, "modern-parts=no\n", false, false},
        {"open, kept on", {"--open", "news.example"}, "modern-parts=yes\n", false, true},
        {"dialog", {}, std::nullopt, false, true},
        {"dialog, classic", {"--classic"}, std::nullopt, false, false},
        {"dialog, set off while open", {}, "modern-parts=no\n", true, false},
        {"dialog, classic over set on", {"--classic"}, "modern-parts=yes\n", true, false},
    };
    // The classic bytes of each page, computed once and compared with every case that leaves
    // modern parts off.
    const std::map<std::string, std::string> classic_pages = {{kNews.url, ClassicPage(kNews)},
                                                              {kMail.url, ClassicPage(kMail)}};
    // The first modern bytes seen for each page URL; every later modern save of that page must
    // match them.
    std::map<std::string, std::string> modern_pages;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramHarness run;
        GivePagesModernParts(run);
        const fs::path options = run.data() / kOptionsFile;
        fs::create_directories(run.data());
        // In dialog cases the file is written only once the dialog is open.
        if (c.kept && !c.set_in_dialog) WriteFileBytes(options, *c.kept);
        run.services.run_main_dialog = [&](const MainDialogMembers&, const std::string&,
                                           const SaveCommand& save) {
            if (c.set_in_dialog) WriteFileBytes(options, *c.kept);
            // The dialog always saves the Mail page, whatever the arguments.
            return save(InternetChoices(run, kMail.title, kMail.url)) == 1;
        };
        ASSERT_EQ(run.Run(c.arguments), 0) << run.Err();

        const fs::path archive = run.Daily() / "Internet" / "INTERNET_050307.ZIP";
        // The page, its folder and logo.gif; modern parts add big.gif and bg.gif.
        const ReaderVerdict verdict = CheckWithReaders(archive.string(), c.modern ? 5 : 3);
        ASSERT_TRUE(verdict.ok) << verdict.failures;
        const std::string page_file = verdict.entries[0].name;
        const std::string page = EntryBytes(archive, page_file);
        // --open archives News, the launched page; batch and dialog runs archive Mail.
        const std::string url =
            c.arguments.empty() || c.arguments[0] != "--open" ? kMail.url : kNews.url;
        if (c.modern) {
            // A modern page differs from the classic one, and neither the srcset nor the
            // background url is left as the page wrote it.
            EXPECT_NE(page, classic_pages.at(url));
            EXPECT_EQ(page.find("srcset=\"big.gif 2x\""), std::string::npos) << page;
            EXPECT_EQ(page.find("url(bg.gif)"), std::string::npos) << page;
            // Every modern save of a page writes the same bytes.
            const std::string& first = modern_pages.emplace(url, page).first->second;
            EXPECT_EQ(page, first);
        } else {
            EXPECT_EQ(page, classic_pages.at(url));
        }
        // A run reads the choice, and never writes it.
        if (c.kept) {
            EXPECT_EQ(ReadFileBytes(options), *c.kept);
        } else {
            EXPECT_FALSE(fs::exists(options));
        }
    }
    // The classic page leaves what only modern rules store as the page gave it.
    EXPECT_NE(classic_pages.at(kMail.url).find("srcset=\"big.gif 2x\""), std::string::npos)
        << classic_pages.at(kMail.url);
    EXPECT_NE(classic_pages.at(kMail.url).find("url(bg.gif)"), std::string::npos);
    // Two URLs shows that both News and Mail were saved with modern parts at least once.
    EXPECT_EQ(modern_pages.size(), 2u);
}

TEST(RunProgramTest, WithoutTheBrowserTheDialogOpensEmptyAndSaveSaysWhy) {
    ProgramHarness run;
    // Connecting fails, so the dialog opens with no page.
    run.connect_failure = Status(111, "Connection refused");
    ScriptedDialog dialog;
    SaveChoices choices;
    choices.Folder = run.Daily().string() + "/";
    choices.Subfolder = "INTERNET";
    // Two saves, both meant to fail, so the dialog never closes with success and the run ends with
    // status 1.
    dialog.saves = {choices, choices};
    run.services.run_main_dialog = std::bind_front(&ScriptedDialog::Run, &dialog);

    EXPECT_EQ(run.Run({}), 1);
    EXPECT_EQ(dialog.opened_with.PageName, "");
    EXPECT_EQ(dialog.opened_with.PageUrl, "");
    // Each Save tells the user how to start the browser, and the dialog stays open for another.
    EXPECT_EQ(dialog.results, (std::vector<int>{0, 0}));
    // Each Save tries to connect again, so the message is printed once per Save.
    EXPECT_EQ(run.Err(), "kestrune: Could not reach the browser: Connection refused\n"s +
                             "kestrune: Could not reach the browser: Connection refused\n");
    // The default archive tree is there for the dialog to show, and nothing was archived.
    EXPECT_TRUE(fs::is_directory(run.Daily() / "Internet"));
    EXPECT_TRUE(ArchivesUnder(run.root()).empty());

    // A browser without the page in front: Save says there is no document.
    ProgramHarness no_page;
    // A browser that connects but has no page in front.
    no_page.browser.foreground = Status(-32000, "No page has the focus");
    ScriptedDialog empty;
    empty.saves = {choices};
    no_page.services.run_main_dialog = std::bind_front(&ScriptedDialog::Run, &empty);
    // The single Save fails, so the dialog reports no success and the run returns 1.
    EXPECT_EQ(no_page.Run({}), 1);
    EXPECT_EQ(empty.opened_with.PageUrl, "");
    // The Save gives the dialog's message for having no document.
    EXPECT_NE(no_page.Err().find("Could not receive reference to HTMLDocument object !"),
              std::string::npos)
        << no_page.Err();
}

// How often `part` occurs in `text`.
std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search resumes one character after each match, so overlapping matches count: "aa" occurs
    // 3 times in "aaaa". An empty `part` is found at every position, giving text.size() + 1.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(RunProgramTest, AnUnreachableBrowserGetsTheStartAdviceOnce) {
    const RefusingLoopbackPort refusing;
    const std::string port = std::to_string(refusing.port());
    const std::string nowhere = "http://127.0.0.1:" + port;
    // The real DevToolsBrowser connect, so the failure message is the one a user would see. Its
    // pointer is converted to the Browser the services return.
    const auto connect = [](const std::string& url) -> Result<std::unique_ptr<Browser>> {
        Result<std::unique_ptr<DevToolsBrowser>> browser = DevToolsBrowser::Connect(url);
        if (!browser.ok()) return browser.status();
        return std::unique_ptr<Browser>(std::move(browser).value());
    };

    ProgramHarness batch;
    batch.services.connect = connect;
    // Batch run against that address.
    EXPECT_EQ(batch.Run({"--batch", "--devtools", nowhere}), 1);

    ProgramHarness dialog_run;
    dialog_run.services.connect = connect;
    ScriptedDialog dialog;
    SaveChoices choices;
    choices.Folder = dialog_run.Daily().string() + "/";
    choices.Subfolder = "INTERNET";
    dialog.saves = {choices};
    dialog_run.services.run_main_dialog = std::bind_front(&ScriptedDialog::Run, &dialog);
    // Dialog run against the same address; its one Save must fail.
    EXPECT_EQ(dialog_run.Run({"--devtools", nowhere}), 1);
    EXPECT_EQ(dialog.results, std::vector<int>{0});

    // Both runs must print the start advice exactly once, with the port in the
    // --remote-debugging-port option and the address only in the first line.
    for (const std::string& err : {batch.Err(), dialog_run.Err()}) {
        EXPECT_TRUE(err.starts_with(
            "kestrune: Could not reach the browser: No browser answers at " + nowhere + " ("))
            << err;
        EXPECT_EQ(Occurrences(err, "--remote-debugging-port"), 1u) << err;
        EXPECT_EQ(Occurrences(err, "--remote-debugging-port=" + port + " (on its first start"), 1u)
            << err;
        EXPECT_EQ(Occurrences(err, nowhere), 1u) << err;
    }
}

TEST(RunProgramTest, ABrowserThatCannotListItsPagesGetsNoDialogButTheReason) {
    struct Case {
        const char* name;
        Result<PageEntry> foreground;
        Arguments arguments;
    };
    // The failure that Pages returns in every case.
    const Status failed(-32000, "Target.getTargets failed: not allowed.");
    const Case cases[] = {
        {"the page in front", kMail, {}},
        {"no page in front either", failed, {}},
        {"a target", kMail, {"--target", "T1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramHarness run;
        run.browser.foreground = c.foreground;
        // Listing the pages fails even where ForegroundPage works, and that alone ends the run.
        run.browser.pages = failed;
        bool dialog_shown = false;
        // Records whether the dialog opened; it must not, since the run stops before it.
        run.services.run_main_dialog = [&](const MainDialogMembers&, const std::string&,
                                           const SaveCommand&) {
            dialog_shown = true;
            return true;
        };
        EXPECT_EQ(run.Run(c.arguments), 1);
        EXPECT_FALSE(dialog_shown);
        // The message names the default address and passes on the browser's reason.
        EXPECT_EQ(run.Err(),
                  "kestrune: The browser at http://127.0.0.1:9222 answered but could not list its "
                  "pages: Target.getTargets failed: not allowed.\n");
    }
}

TEST(RunProgramTest, TheDevToolsAddressComesFromTheEnvironmentUnlessGiven) {
    ProgramHarness run;
    // Used when no --devtools is given.
    run.services.devtools_from_environment = "http://127.0.0.1:9444";
    ASSERT_EQ(run.Run({"--batch"}), 0) << run.Err();
    // The first run left the current folder at the data folder, so the start folder is restored
    // before the second run.
    fs::current_path(run.root());
    // --devtools on the command line is used over the address from the environment.
    ASSERT_EQ(run.Run({"--batch", "--devtools", "http://127.0.0.1:9555"}), 0) << run.Err();
    // connected_to holds both runs' addresses in order.
    EXPECT_EQ(run.connected_to,
              (std::vector<std::string>{"http://127.0.0.1:9444", "http://127.0.0.1:9555"}));
}

// Which runs end with a desktop notice, and what it says: a run bound to a key has no terminal.
TEST(RunProgramTest, RunsFromTheDesktopEndWithANoticeOfWhatBecameOfThePage) {
    struct Case {
        const char* name;
        Arguments arguments;
        bool in_terminal;
        std::function<void(ProgramHarness&)> prepare;
        // The one notice expected, with `{daily}` for the daily archive folder; none when empty.
        std::optional<DesktopNotice> notice;
    };
    // The notice for a good save of Mail; {daily} stands for the daily archive path and is filled
    // in by `expand`.
    const auto saved_mail = DesktopNotice{
        .summary = "Saved Mail",
        .body = "INTERNET_050307.ZIP in {daily}/Internet",
        .archive_path = "{daily}/Internet/INTERNET_050307.ZIP",
        .page_address = "",
    };
    // Only a page that lacks something has its count in the notice.
    auto lacking_mail = saved_mail;
    // Added as its own line of the body.
    lacking_mail.body += "\n2 resources could not be stored.";
    // With a viewer running, the notice carries the page's address in it.
    auto viewed_mail = saved_mail;
    viewed_mail.page_address = "viewer:{daily}/Internet/INTERNET_050307.ZIP";
    const auto viewer = [](ProgramHarness& run) {
        // The viewer's address is "viewer:" followed by the archive path, so the expected notice
        // can be built from the path.
        run.services.viewer_address = [](const fs::path&, const SavedPage& saved) {
            return "viewer:" + saved.archive_path;
        };
    };
    // A dialog that saves whatever page it was opened with into INTERNET.
    const auto dialog = [](ProgramHarness& run) {
        // Captures the harness by reference; each case's harness lives until its run returns.
        run.services.run_main_dialog = [&run](const MainDialogMembers& start, const std::string&,
                                              const SaveCommand& save) {
            return save(InternetChoices(run, start.PageName, start.PageUrl)) == 1;
        };
    };
    // A run in a terminal gets a notice only if --notify is given or the dialog saved. A run
    // outside a terminal gets one for every outcome except a user stop, a dialog closed without
    // saving, and --repair.
    const Case cases[] = {
        {"key-bound batch", {"--batch"}, false, {}, saved_mail},
        {"batch in a terminal", {"--batch"}, true, {}, std::nullopt},
        {"batch in a terminal, asked", {"--batch", "--notify"}, true, {}, saved_mail},
        {"key-bound open",
         {"--open", "news.example"},
         false,
         {},
         DesktopNotice{.summary = "Saved News",
                       .body = "INTERNET_050307.ZIP in {daily}/Internet",
                       .archive_path = "{daily}/Internet/INTERNET_050307.ZIP",
                       .page_address = ""}},
        {"key-bound batch without a browser",
         {"--batch"},
         false,
         [](ProgramHarness& run) { run.connect_failure = Status(-1, "Connection refused"); },
         DesktopNotice{.summary = "Kestrune could not save the page",
                       .body = "Could not reach the browser: Connection refused",
                       .archive_path = "",
                       .page_address = ""}},
        {"key-bound batch without the subfolder",
         {"--batch", "--subfolder", "TRAVEL"},
         false,
         {},
         DesktopNotice{.summary = "Could not save Mail",
                       .body = "The archive folder {daily}/ has no subfolder TRAVEL; its "
                               "subfolders are: DEVELOPMENT, INTERNET, PAPERS.",
                       .archive_path = "",
                       .page_address = ""}},
        {"key-bound batch stopped by the user",
         {"--batch"},
         false,
         [](ProgramHarness& run) { run.services.interrupted = [] { return true; }; },
         std::nullopt},
        {"dialog started in a terminal", {}, true, dialog, saved_mail},
        {"key-bound batch with a viewer running", {"--batch"}, false, viewer, viewed_mail},
        {"dialog with a viewer running",
         {},
         false,
         [&](ProgramHarness& run) {
             // Both changes apply to one harness: the dialog saves, and a viewer gives the
             // address.
             dialog(run);
             viewer(run);
         },
         viewed_mail},
        {"dialog closed without saving",
         {},
         false,
         [](ProgramHarness& run) {
             run.services.run_main_dialog = [](const MainDialogMembers&, const std::string&,
                                               const SaveCommand&) { return false; };
         },
         std::nullopt},
        {"dialog of a page that lacks resources",
         {},
         true,
         [&](ProgramHarness& run) {
             // The dialog saves a page whose pictures nobody has, so the body gets the missing
             // count.
             dialog(run);
             GivePicturesNoOneHas(run, kMail);
         },
         lacking_mail},
        {"key-bound batch of a page that lacks resources",
         {"--batch"},
         false,
         [](ProgramHarness& run) { GivePicturesNoOneHas(run, kMail); },
         lacking_mail},
        {"repair", {"--repair", "."}, false, {}, std::nullopt},
    };
    // One fresh harness per case; the notify service collects every notice.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramHarness run;
        std::vector<DesktopNotice> notices;
        run.services.notify = [&notices](const DesktopNotice& notice) {
            notices.push_back(notice);
        };
        run.services.in_terminal = c.in_terminal;
        if (c.prepare) c.prepare(run);
        // The exit status is not checked; these cases are only about notices.
        run.Run(c.arguments);
        if (!c.notice) {
            // gtest evaluates the streamed message only on failure, so front() is never called on
            // an empty vector.
            EXPECT_TRUE(notices.empty()) << notices.front().summary;
            continue;
        }
        ASSERT_EQ(notices.size(), 1u) << run.Err();
        // Replaces every {daily}; 7 is the length of "{daily}".
        const auto expand = [&run](std::string text) {
            const std::string daily = run.Daily().string();
            for (std::size_t at; (at = text.find("{daily}")) != std::string::npos;) {
                text.replace(at, 7, daily);
            }
            return text;
        };
        EXPECT_EQ(notices[0].summary, c.notice->summary);
        EXPECT_EQ(notices[0].body, expand(c.notice->body));
        EXPECT_EQ(notices[0].archive_path, expand(c.notice->archive_path));
        EXPECT_EQ(notices[0].page_address, expand(c.notice->page_address));
        // A notice that names an archive must name one that exists.
        if (!notices[0].archive_path.empty()) {
            EXPECT_TRUE(fs::exists(notices[0].archive_path));
        }
    }
}

// The lines of `text` that start with two blanks: the stage lines of a timings report.
std::vector<std::string> StageNamesIn(const std::string& text) {
    // A stage line is two blanks, a name, then at least three blanks before the rest. "  read   12
    // ms" gives "read".
    std::vector<std::string> names;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("  ")) continue;
        // Searched from position 2, so the two leading blanks never count as the end of the name.
        const std::size_t end = line.find("   ", 2);
        names.push_back(line.substr(2, end == line.npos ? line.npos : end - 2));
        while (!names.back().empty() && names.back().back() == ' ') names.back().pop_back();
    }
    return names;
}

TEST(RunProgramTest, TimingsPrintEveryStageOfTheSaveOnStandardError) {
    // Every stage, in the order the report must list them, ending with the total.
    const std::vector<std::string> every_stage = {"connect",      "read",    "passes",
                                                  "fetching",     "packing", "contents file",
                                                  "search index", "total"};
    for (const Arguments& arguments :
         {Arguments{"--batch", "--timings"}, Arguments{"--open", "news.example", "--timings"}}) {
        SCOPED_TRACE(arguments.front());
        ProgramHarness run;
        ASSERT_EQ(run.Run(arguments), 0) << run.Err();
        const std::string err = run.Err();
        // The report opens with this header line.
        ASSERT_TRUE(err.starts_with("Time taken:\n")) << err;
        EXPECT_EQ(StageNamesIn(err), every_stage) << err;
        // Standard output stays the two lines that scripts read.
        const std::string out = run.Out();
        // The timings go to standard error, so standard output stays two lines.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
    }
    // Without --timings nothing is printed.
    ProgramHarness quiet;
    ASSERT_EQ(quiet.Run({"--batch"}), 0);
    EXPECT_EQ(quiet.Err(), "");
}

TEST(RunProgramTest, AProgressLineShowsOnlyWhenStandardErrorIsATerminal) {
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal);
        ProgramHarness run;
        GivePicturesNoOneHas(run, kMail);
        // Decides whether the program draws the progress line.
        run.services.err_is_terminal = terminal;
        ASSERT_EQ(run.Run({"--batch"}), 0) << run.Err();
        const std::string err = run.Err();
        const std::string list = "2 resources could not be stored:\n";
        if (!terminal) {
            // Without a terminal, standard error holds only the missing list and no carriage
            // return.
            EXPECT_TRUE(err.starts_with(list)) << err;
            EXPECT_EQ(err.find('\r'), err.npos);
            continue;
        }
        // The line, rewritten after carriage returns, then blanked out before the list of what
        // is missing.
        ASSERT_TRUE(err.starts_with("\rSaving: ")) << err;
        // The last carriage return comes before the missing list.
        const std::size_t blanked = err.rfind('\r');
        ASSERT_NE(blanked, err.npos);
        EXPECT_TRUE(err.substr(blanked + 1).starts_with(list)) << err;
        // The carriage return before that one starts the blanking run; what lies between must be
        // blanks only, written over the progress line.
        const std::size_t last_line = err.rfind('\r', blanked - 1);
        const std::string blank = err.substr(last_line + 1, blanked - last_line - 1);
        EXPECT_FALSE(blank.empty());
        EXPECT_EQ(blank.find_first_not_of(' '), blank.npos) << blank;
    }
}

// The dialog's progress window as a test drives it: it records what it is told, and its Cancel
// is pressed as the save `cancel_save` (counted from 1) begins its passes.
class ScriptedProgressWindow final : public CancellableProgress {
  public:
    // Each save begins anew, so a cancel from an earlier save never carries over.
    void Begin() override {
        ++begun;
        cancel_ = false;
    }
    void End() override { ++ended; }
    // Cancel counts only while a save is under way, that is between Begin and End.
    bool CancelRequested() override { return begun > ended && cancel_; }
    void Stage(SaveStage stage) override {
        stages.push_back(stage);
        // Cancel is pressed when the chosen save reaches its passes. Saves are counted by Begin,
        // so cancel_save 1 stops the first.
        if (stage == SaveStage::kPasses && begun == cancel_save) cancel_ = true;
    }
    // Fetch counts are ignored here.
    void Fetched(const FetchCounts&) override {}

    int cancel_save = 0;
    int begun = 0;
    int ended = 0;
    std::vector<SaveStage> stages;

  private:
    bool cancel_ = false;
};

TEST(RunProgramTest, TheProgressWindowsCancelStopsTheDialogsSaveWithoutATrace) {
    ProgramHarness run;
    ScriptedProgressWindow window;
    // The first save is cancelled, the second runs to the end.
    window.cancel_save = 1;
    run.services.progress_window = &window;
    ScriptedDialog dialog;
    // Cancelled, then saved again from the dialog that stayed open.
    dialog.saves = {InternetChoices(run, kMail.title, kMail.url),
                    InternetChoices(run, kMail.title, kMail.url)};
    run.services.run_main_dialog = std::bind_front(&ScriptedDialog::Run, &dialog);

    ASSERT_EQ(run.Run({}), 0) << run.Err();
    // The cancelled save gives 0 and keeps the dialog open; the second gives 1 and closes it.
    EXPECT_EQ(dialog.results, (std::vector<int>{0, 1}));
    // Begin and End are each called once per save, the cancelled one included.
    EXPECT_EQ(window.begun, 2);
    EXPECT_EQ(window.ended, 2);
    // The first save stops after its first passes stage; the second goes on to fetching, packing,
    // the contents file and the index.
    EXPECT_EQ(window.stages,
              (std::vector<SaveStage>{SaveStage::kRead, SaveStage::kRead, SaveStage::kPasses,
                                      SaveStage::kRead, SaveStage::kRead, SaveStage::kPasses,
                                      SaveStage::kFetching, SaveStage::kPasses, SaveStage::kPacking,
                                      SaveStage::kContents, SaveStage::kIndex}));
    // One page in the archive, one contents entry: the cancelled save left nothing.
    const fs::path internet = run.Daily() / "Internet";
    // The archive holds only the second save's three entries.
    EXPECT_TRUE(CheckWithReaders((internet / "INTERNET_050307.ZIP").string(), 3).ok);
    const std::string contents = ReadFileBytes(internet / "INTERNET_Contents.txt");
    // One entry is a leading CRLF and a closing CRLF, two newlines, so the cancelled save wrote no
    // line.
    EXPECT_EQ(std::count(contents.begin(), contents.end(), '\n'), 2) << contents;
    EXPECT_EQ(run.Err(), "");
}

}  // namespace

// The search index: every save adds its row; a rebuild from the archives gives the same rows.
namespace {

// Every row of the index in the data folder `data`, without ids, by archive and entry.
std::vector<IndexedPage> IndexRows(const fs::path& data) {
    // Ids are zeroed and rows sorted so that the comparison ignores insertion order. The limit of
    // 1000 exceeds any row count here.
    std::vector<IndexedPage> rows;
    Result<std::unique_ptr<PageIndex>> index = PageIndex::Open(data / PageIndex::kFileName);
    EXPECT_TRUE(index.ok()) << index.status().message();
    // On an open failure, the expectation above records it and no rows are returned.
    if (!index.ok()) return rows;
    BrowseFilter all;
    all.limit = 1000;
    Result<std::vector<IndexedPage>> pages = index.value()->Browse(all);
    EXPECT_TRUE(pages.ok()) << pages.status().message();
    if (pages.ok()) rows = pages.value();
    for (IndexedPage& row : rows) row.id = 0;
    std::sort(rows.begin(), rows.end(), [](const IndexedPage& a, const IndexedPage& b) {
        return std::tie(a.archive_path, a.entry_name) < std::tie(b.archive_path, b.entry_name);
    });
    return rows;
}

// The titles of the pages that `query` finds in the index in the data folder `data`.
std::vector<std::string> Found(const fs::path& data, const std::string& query) {
    std::vector<std::string> titles;
    Result<std::unique_ptr<PageIndex>> index = PageIndex::Open(data / PageIndex::kFileName);
    EXPECT_TRUE(index.ok()) << index.status().message();
    if (!index.ok()) return titles;
    // At most 10 hits, reduced to their titles in the order the index returns them.
    const Result<std::vector<SearchHit>> hits = index.value()->Search(query, 10);
    EXPECT_TRUE(hits.ok()) << hits.status().message();
    if (hits.ok()) {
        for (const SearchHit& hit : hits.value()) titles.push_back(hit.page.title);
    }
    return titles;
}

// The news page with a frame, and words that appear only in its scripts, style and comments.
void GiveTheNewsPageAFrame(ProgramHarness& run) {
    run.browser.documents[kNews.target_id] = [] {
        // Each marker word appears in only one place: a script, a style, the noframes content, a
        // comment, or the frame.
        auto page = FakeDocument::WithHtml(
            kNews.url, kNews.title,
            "<html><head><title>News</title><script>var scriptonlyword = 1;</script>"
            "<style>.styleonlyword { color: red }</style></head><frameset>"
            "<frame src=\"side.htm\"></frameset><noframes><p>bodyonlyword</p>"
            "<!-- commentonlyword --></noframes></html>");
        // The frame is a document of its own, so its words come from the frame, not from the
        // frameset page.
        page->frames.push_back(FakeDocument::WithHtml(
            "http://news.example/side.htm", "Side",
            "<html><body><p>frameonlyword</p><script>framescriptword()</script></body></html>"));
        // Turned into a Document pointer, as the browser's factories return.
        return std::unique_ptr<Document>(std::move(page));
    };
}

// The entry's date and time as Python's zipfile reads it.
std::string EntryTime(const fs::path& archive, const std::string& entry) {
    // Formats zipfile's date_time as "YYYY-MM-DD HH:MM:SS"; the index row's `saved` column must
    // equal this.
    const ProcessResult result =
        RunProcess({"python3", "-c",
                    "import sys, zipfile\n"
                    "t = zipfile.ZipFile(sys.argv[1]).getinfo(sys.argv[2]).date_time\n"
                    "print('%04d-%02d-%02d %02d:%02d:%02d' % t, end='')",
                    archive.string(), entry});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    return result.output;
}

TEST(RunProgramTest, ASaveAddsOneRowToTheSearchIndex) {
    ProgramHarness run;
    ASSERT_EQ(run.Run({"--batch"}), 0) << run.Err();
    const fs::path archive = run.Daily() / "Internet" / "INTERNET_050307.ZIP";
    // The second line of standard output without its newline. For Out() "A\nP\n", the substring
    // starts after the first '\n' and has size minus len(A) minus 2 characters, which is just "P".
    const std::string page =
        run.Out().substr(run.Out().find('\n') + 1, run.Out().size() - run.Out().find('\n') - 2);
    const std::vector<IndexedPage> rows = IndexRows(run.data());
    ASSERT_EQ(rows.size(), 1u);
    // The whole row, with an empty `text` as Browse returns it.
    EXPECT_EQ(rows[0], (IndexedPage{.archive_path = archive.string(),
                                    .entry_name = page,
                                    .title = kMail.title,
                                    .url = kMail.url,
                                    .folder = run.Daily().string() + "/",
                                    .subfolder = "INTERNET",
                                    .period = ArchivePeriod::kDaily,
                                    .saved = EntryTime(archive, page),
                                    .text = ""}));
    // Searching for "mail" finds the page by its title or URL.
    EXPECT_EQ(Found(run.data(), "mail"), std::vector<std::string>{kMail.title});
    EXPECT_EQ(run.Err(), "");
}

TEST(RunProgramTest, AnIndexThatCannotBeWrittenLeavesTheSaveStanding) {
    ProgramHarness run;
    // A folder where the database should be.
    fs::create_directories(run.data() / PageIndex::kFileName);
    // The save still succeeds with status 0.
    ASSERT_EQ(run.Run({"--batch"}), 0) << run.Err();
    EXPECT_NE(run.Err().find("The page was archived, but it could not be added to the search "
                             "index"),
              std::string::npos)
        << run.Err();
    // The archive and the contents line were written before the index failed.
    EXPECT_TRUE(
        CheckWithReaders((run.Daily() / "Internet" / "INTERNET_050307.ZIP").string(), 3).ok);
    EXPECT_NE(ReadFileBytes(run.Daily() / "Internet" / "INTERNET_Contents.txt"), "");
}

TEST(RunProgramTest, SearchFindsWordsOfTheBodyAndFramesButNotOfScripts) {
    ProgramHarness run;
    GiveTheNewsPageAFrame(run);
    // Archives News, the page with the frame.
    ASSERT_EQ(run.Run({"--batch", "--target", "T1"}), 0) << run.Err();
    // The noframes content and the frame's body are searchable.
    for (const char* word : {"bodyonlyword", "frameonlyword"}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(Found(run.data(), word), std::vector<std::string>{kNews.title});
    }
    // Words only in scripts, styles or comments, in the page or in its frame, are not.
    for (const char* word :
         {"scriptonlyword", "framescriptword", "styleonlyword", "commentonlyword"}) {
        SCOPED_TRACE(word);
        EXPECT_TRUE(Found(run.data(), word).empty());
    }
}

TEST(RunProgramTest, ARebuildFromTheArchivesGivesTheRowsTheSavesGave) {
    ProgramHarness run;
    GiveTheNewsPageAFrame(run);
    // Five saves into four archives: the first and last both go to INTERNET_050307 under different
    // entry names.
    const std::vector<Arguments> saves = {
        {"--batch"},
        {"--batch", "--target", "T1", "--period", "monthly"},
        {"--batch", "--target", "T2", "--period", "annual", "--subfolder", "papers"},
        {"--batch", "--target", "T1", "--period", "permanent"},
        // The same page again, into the same archive under fresh names.
        {"--batch"},
    };
    // One harness for all saves, so the index collects every row.
    for (const Arguments& save : saves) ASSERT_EQ(run.Run(save), 0) << run.Err();
    const std::vector<IndexedPage> saved = IndexRows(run.data());
    // One row for each save.
    ASSERT_EQ(saved.size(), saves.size());
    std::set<std::pair<std::string, ArchivePeriod>> archives;
    // Pairs of archive and period, so the repeated daily save counts once.
    for (const IndexedPage& row : saved) archives.insert({row.archive_path, row.period});
    EXPECT_EQ(archives.size(), 4u);

    // A damaged archive, and one that another program made in the same layout, with a frame.
    const fs::path damaged = run.Daily() / "Internet" / "INTERNET_050308.ZIP";
    // A .ZIP name whose bytes do not make a whole archive; the rebuild must report it and leave it
    // as it is.
    WriteFileBytes(damaged, "PK\x03\x04 not a whole archive");
    const fs::path other = run.Daily() / "Papers" / "PAPERS_0412.ZIP";
    // Made by Python with a frameset whose frame lives in the page's _files folder, the layout the
    // program uses.
    const ProcessResult made =
        RunProcess({"python3", "-c",
                    "import sys, zipfile\n"
                    "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                    "    z.writestr('Old_page.htm', '<title>Old</title><frameset>"
                    "<frame src=\"Old_page_files/f.htm\"></frameset>')\n"
                    "    z.writestr('Old_page_files/f.htm', '<p>oldframeword</p>')\n",
                    other.string()});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    {
        // Opened in binary and append mode, so the CRLF stay as written and the existing contents
        // lines are kept.
        std::ofstream contents(run.Daily() / "Papers" / "PAPERS_Contents.txt",
                               std::ios::binary | std::ios::app);
        // The rebuild takes the title and URL from this line, not the <title> in the page.
        contents << "\r\nPAPERS_0412.ZIP   PAPERS   Old_page.htm   An old page   "
                    "http://old.example/\r\n";
    }

    // The index file and its -wal and -shm companions are removed, so the rebuild starts from
    // nothing.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::remove(run.data() / (std::string(PageIndex::kFileName) + suffix));
    }
    // The damaged archive makes the run return 1, yet every readable archive is indexed.
    EXPECT_EQ(run.Run({"index", "--rebuild", run.Daily().string()}), 1);
    EXPECT_NE(run.Err().find("The archive " + damaged.string() + " cannot be read as a ZIP"),
              std::string::npos)
        << run.Err();
    // Six archives are counted: the four saved ones, the damaged one and the other one.
    EXPECT_NE(run.Err().find("[6/6] "), std::string::npos) << run.Err();
    // The rebuild only reads archives, so the damaged one is unchanged.
    EXPECT_EQ(ReadFileBytes(damaged), "PK\x03\x04 not a whole archive");

    std::vector<IndexedPage> rebuilt = IndexRows(run.data());
    const auto from_other = std::find_if(rebuilt.begin(), rebuilt.end(), [&](const auto& row) {
        return row.archive_path == other.string();
    });
    ASSERT_NE(from_other, rebuilt.end());
    // The four-digit date 0412 in PAPERS_0412 makes the period monthly.
    EXPECT_EQ(*from_other, (IndexedPage{.archive_path = other.string(),
                                        .entry_name = "Old_page.htm",
                                        .title = "An old page",
                                        .url = "http://old.example/",
                                        .folder = run.Daily().string() + "/",
                                        .subfolder = "PAPERS",
                                        .period = ArchivePeriod::kMonthly,
                                        .saved = EntryTime(other, "Old_page.htm"),
                                        .text = ""}));
    // A frame word is found in an archive the program did not make.
    EXPECT_EQ(Found(run.data(), "oldframeword"), std::vector<std::string>{"An old page"});
    // News was saved twice with its frame, so two pages hold the frame's word.
    EXPECT_EQ(Found(run.data(), "frameonlyword").size(), 2u);
    rebuilt.erase(from_other);
    // With the outside archive's row taken out, the rebuilt rows equal the rows the saves gave.
    EXPECT_EQ(rebuilt, saved);

    // Rows of an archive that is gone go at the next rebuild, here of the default folders.
    fs::remove(other);
    // Rebuilding the default folders, which include the daily archive; the damaged archive still
    // gives status 1, and the removed archive's row is gone.
    EXPECT_EQ(run.Run({"index", "--rebuild"}), 1);
    EXPECT_EQ(IndexRows(run.data()), saved);
}

}  // namespace
