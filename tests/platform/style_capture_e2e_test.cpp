// A page styled as pages of today are (a chain of imported sheets, a web font, pictures in a
// <style> element and in style attributes), archived by the program from a real headless Chromium,
// then opened from the extracted archive with the site gone: everything its style refers to comes
// from disk.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "platform/devtools/devtools_browser.h"
#include "platform/devtools/devtools_client.h"
#include "platform/devtools/headless_chromium.h"
#include "testsupport/file_bytes.h"
#include "testsupport/loopback_http_server.h"
#include "testsupport/marked_png.h"
#include "testsupport/scoped_temp_dir.h"
#include "testsupport/zip_readers.h"

namespace {

using std::chrono::seconds;

// This system font is served as the web font. The test asserts it exists before anything starts,
// so a missing package fails plainly rather than as a font that never loaded.
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Serves the page and its resources under /site on a loopback server. Each URL is relative to the
// file that names it, so the archived copy must resolve each one against the right folder.
class StyledSite {
  public:
    StyledSite() : server_(std::make_unique<LoopbackHttpServer>()) {
        server_->Serve(
            "/site/index.html",
            {.body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Styled</title>\n"
                     "<link rel=\"stylesheet\" href=\"css/main.css\">\n"
                     "<style>\n#inline { width: 20px; height: 20px;\n"
                     "  background: url(img/inline.png); }\n</style>\n"
                     "</head><body>\n"
                     "<p id=\"text\" style=\"font-family: Kf, monospace\">Kestrune</p>\n"
                     "<div id=\"inline\"></div>\n"
                     "<div id=\"attr\" style=\"width: 20px; height: 20px; "
                     "background-image: url('img/attr.png')\"></div>\n"
                     "<div class=\"one\"></div><div class=\"two\"></div>\n"
                     "</body></html>\n"});
        server_->Serve("/site/css/main.css",
                       {.body = "@import url(\"parts/one.css\");\n"
                                "@font-face { font-family: Kf;\n"
                                "  src: url(../fonts/kf.ttf) format(\"truetype\"); }\n"
                                "body { background: url(../img/body.png) repeat-x; }\n"});
        server_->Serve("/site/css/parts/one.css",
                       {.body = "@import 'two.css';\n"
                                ".one { width: 20px; height: 20px; background: url(one.png); }\n"});
        // The cursor is never shown, so the browser does not hold it: it is downloaded.
        server_->Serve("/site/css/parts/two.css",
                       {.body = ".two { width: 20px; height: 20px;\n"
                                "  background: url(\"../../img/two.png\");\n"
                                "  cursor: url(../../img/cur.png), auto; }\n"});
        server_->Serve("/site/fonts/kf.ttf", {.body = ReadFileBytes(kFontFile)});
        for (const std::string name : {"inline", "attr", "body", "two", "cur"}) {
            server_->Serve("/site/img/" + name + ".png", {.body = MarkedPng(name)});
        }
        // one.css sits in parts/, so its url(one.png) resolves to parts/one.png. That is why this
        // picture is served beside the sheet rather than under img/.
        server_->Serve("/site/css/parts/one.png", {.body = MarkedPng("one")});
    }

    std::string PageUrl() const { return server_->Url("/site/index.html"); }
    // "http://127.0.0.1:<port>": what no stored file may name.
    std::string Origin() const { return server_->Url(""); }
    // Destroys the server so the site is gone. PageUrl and Origin must not be called afterwards,
    // because server_ is then null.
    void Stop() { server_.reset(); }

  private:
    std::unique_ptr<LoopbackHttpServer> server_;
};

// The value of `expression` (awaited when it is a promise) in tab `target`; null on failure.
nlohmann::json Evaluate(DevToolsClient& client, const std::string& target,
                        const std::string& expression) {
    // Each call attaches a flat session to the tab and evaluates in it; awaitPromise lets the
    // expression wait on document.fonts.ready.
    const Result<nlohmann::json> attached =
        client.Call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}});
    EXPECT_TRUE(attached.ok()) << attached.status().message();
    // A failed call is recorded as a non-fatal failure and yields JSON null, which the callers'
    // shape assertions then reject.
    if (!attached.ok()) return nullptr;
    const Result<nlohmann::json> result =
        client.Call("Runtime.evaluate",
                    {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}},
                    attached.value()["sessionId"]);
    EXPECT_TRUE(result.ok()) << result.status().message();
    return result.ok() ? result.value()["result"]["value"] : nullptr;
}

TEST(StyleCaptureE2eTest, TheArchivedPageTakesItsStyleFontAndPicturesFromDisk) {
    ASSERT_TRUE(std::filesystem::exists(kFontFile)) << "fonts-dejavu-core is a build dependency";
    Result<std::unique_ptr<HeadlessChromium>> started = HeadlessChromium::Start();
    ASSERT_TRUE(started.ok()) << started.status().message();
    // The browser process stays up until the end of the test, so the live tab and the offline tab
    // are in the same browser.
    const std::unique_ptr<HeadlessChromium> chromium = std::move(started).value();
    Result<std::unique_ptr<DevToolsBrowser>> connected =
        DevToolsBrowser::Connect(chromium->endpoint_url(), seconds(10));
    ASSERT_TRUE(connected.ok()) << connected.status().message();
    DevToolsBrowser& browser = *connected.value();

    StyledSite site;
    const Result<std::string> live = browser.OpenPage(site.PageUrl(), seconds(15));
    ASSERT_TRUE(live.ok()) << live.status().message();
    // The web font is in use on the live page.
    const nlohmann::json live_fonts = Evaluate(
        browser.client(), live.value(),
        "document.fonts.ready.then(() => [...document.fonts].map(f => f.family + ' ' + f.status))");
    // Online, exactly one font, Kf, must be listed and loaded, so the same answer offline shows
    // the font came from the archive.
    ASSERT_EQ(live_fonts, nlohmann::json::array({"Kf loaded"})) << live_fonts.dump();

    ScopedTempDir folder;
    // The test makes the Topic folder itself. The run is given the subfolder as TOPIC, and the
    // archive is expected in Topic as TOPIC_.ZIP.
    std::filesystem::create_directories(folder.path() / "Topic");
    const ProcessResult run =
        RunProcess({KESTRUNE_PROGRAM, "--batch", "--devtools", chromium->endpoint_url(), "--target",
                    live.value(), "--folder", folder.path().string(), "--subfolder", "TOPIC",
                    "--period", "permanent"});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::string archive = (folder.path() / "Topic" / "TOPIC_.ZIP").string();
    // The second line of the program's output is the name of the stored page. Output without any
    // newline fails here.
    const std::size_t line_end = run.output.find('\n');
    ASSERT_NE(line_end, std::string::npos) << run.output;
    // When no newline follows the second line, find returns npos and the length wraps to a huge
    // value, so substr takes the rest of the output.
    const std::string page_file =
        run.output.substr(line_end + 1, run.output.find('\n', line_end + 1) - line_end - 1);
    const ReaderVerdict verdict = CheckWithReaders(archive);
    ASSERT_TRUE(verdict.ok) << verdict.failures;

    // The origin is read before Stop, since after Stop the server is gone. With the site stopped,
    // any reference left to it cannot load.
    const std::string origin = site.Origin();
    site.Stop();
    ScopedTempDir extracted;
    ASSERT_EQ(RunProcess({"unzip", "-q", archive, "-d", extracted.path().string()}).exit_code, 0);

    // The copy names no file of the site: the page and every stored sheet refer to local files.
    std::set<std::string> stored;
    // Every extracted file is recorded by name wherever it sits, so the archive may lay out its
    // folders as it likes.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(extracted.path())) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        stored.insert(name);
        // Only the sheets and the .htm page are scanned as text; the font and the pictures are
        // binary.
        if (entry.path().extension() == ".css" || entry.path().extension() == ".htm") {
            const std::string text = ReadFileBytes(entry.path());
            EXPECT_EQ(text.find(origin), std::string::npos) << name << ":\n" << text;
        }
    }
    // The three sheets, the font and all six pictures, the cursor included, must be among the
    // stored files.
    for (const std::string name : {"main.css", "one.css", "two.css", "kf.ttf", "inline.png",
                                   "attr.png", "body.png", "one.png", "two.png", "cur.png"}) {
        EXPECT_TRUE(stored.contains(name)) << name << " was not archived";
    }

    const Result<std::string> offline =
        browser.OpenPage("file://" + (extracted.path() / page_file).string(), seconds(15));
    ASSERT_TRUE(offline.ok()) << offline.status().message();
    // Each picture the style gives an element (through the imported sheets too) as the browser
    // resolved it, loaded again to see that it is there; the cursor as the browser resolved it.
    const nlohmann::json state =
        Evaluate(browser.client(), offline.value(),
                 "document.fonts.ready.then(() => Promise.all("
                 " ['body', '#inline', '#attr', '.one', '.two'].map(selector => {"
                 "  const style = getComputedStyle(document.querySelector(selector));"
                 "  const url = (style.backgroundImage.match(/url\\(\"(.*)\"\\)/) || [])[1] || '';"
                 "  return new Promise(done => {"
                 "   const image = new Image();"
                 "   image.onload = () => done(url + ' ' + image.naturalWidth);"
                 "   image.onerror = () => done(url + ' failed');"
                 "   image.src = url; });"
                 " })).then(pictures => ({"
                 "  fonts: [...document.fonts].map(f => f.family + ' ' + f.status),"
                 "  pictures: pictures,"
                 "  cursor: getComputedStyle(document.querySelector('.two')).cursor})))");
    // Each picture promise settles on load or on error, so Promise.all always resolves; a
    // non-object means the evaluation itself failed.
    ASSERT_TRUE(state.is_object()) << state.dump();
    EXPECT_EQ(state["fonts"], nlohmann::json::array({"Kf loaded"})) << state.dump();
    // Every resolved picture URL must lie under the extracted folder, so this prefix ends with a
    // slash.
    const std::string files = "file://" + extracted.path().string() + "/";
    const std::vector<std::string> pictures = {"body.png", "inline.png", "attr.png", "one.png",
                                               "two.png"};
    // Promise.all keeps the selector order, so entry i matches the picture expected at position i.
    ASSERT_EQ(state["pictures"].size(), pictures.size()) << state.dump();
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const std::string picture = state["pictures"][i];
        // Each entry reads "<url> <width>". An entry ending in "/<name> 1" means the right file
        // loaded with width 1, while " failed" or an empty URL fails the check.
        EXPECT_TRUE(picture.starts_with(files) && picture.ends_with("/" + pictures[i] + " 1"))
            << picture;
    }
    // The cursor is only resolved, not loaded, so the check is that its URL points into the
    // extracted folder at cur.png.
    const std::string cursor = state["cursor"];
    EXPECT_TRUE(cursor.starts_with("url(\"" + files) &&
                cursor.find("/cur.png\")") != std::string::npos)
        << cursor;
}

}  // namespace
