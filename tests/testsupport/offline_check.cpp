/*
 * Serves a fixture folder from a loopback server and opens its page in headless Chromium. The
 * program under test then archives that tab, the archive is unzipped, and the saved page opens
 * from disk in a second tab. CheckOffline gathers the results into an OfflineReport. It holds the
 * URLs the program requested while saving, the archive's entries, any request the copy sends to
 * the network, frames or pictures that fail, each caller check's outcome, and the share of equal
 * pixels between the live and offline screenshots. Most problems are appended as text and the run
 * goes on; setup failures return the report early.
 */
#include "testsupport/offline_check.h"

#include <cctype>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/devtools/devtools_browser.h"
#include "platform/devtools/devtools_client.h"
#include "platform/devtools/devtools_document.h"
#include "platform/devtools/headless_chromium.h"
#include "testsupport/file_bytes.h"
#include "testsupport/loopback_http_server.h"
#include "testsupport/scoped_temp_dir.h"
#include "testsupport/zip_readers.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Content-Type by file extension; files with other extensions are served with no Content-Type
// header.
const std::map<std::string, std::string>& ContentTypes() {
    static const std::map<std::string, std::string> types = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".gif", "image/gif"},
        {".jpg", "image/jpeg"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
    };
    return types;
}

// Only these types get their origin placeholders replaced; every other file is served byte for
// byte.
bool IsText(const std::string& ending) {
    return ending == ".html" || ending == ".htm" || ending == ".css" || ending == ".js" ||
           ending == ".svg";
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

void ServeFixtureFolder(const std::filesystem::path& folder, LoopbackHttpServer& server) {
    // Both origins reach the same server under different host names, so a fixture can point at a
    // cross-origin copy of its own files.
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    const std::string other = "http://localhost:" + std::to_string(server.port());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string ending = entry.path().extension().string();
        std::string body = ReadFileBytes(entry.path());
        if (IsText(ending)) {
            body = ReplaceAll(ReplaceAll(std::move(body), "@OTHER_ORIGIN@", other), "@ORIGIN@",
                              origin);
        }
        const auto type = ContentTypes().find(ending);
        // Each file's target is its path below the folder with forward slashes, so "img/a.png" is
        // served at "/img/a.png".
        server.Serve(
            "/" + entry.path().lexically_relative(folder).generic_string(),
            {.body = std::move(body),
             .headers = type == ContentTypes().end() ? std::string()
                                                     : "Content-Type: " + type->second + "\r\n"});
    }
}

namespace {

// One tab of the check's browser, through a session of its own.
class Tab {
  public:
    // Holds a reference to the client, which must outlive the tab.
    Tab(DevToolsClient& client, std::string target, std::string session)
        : client_(client), target_(std::move(target)), session_(std::move(session)) {}

    static Result<std::unique_ptr<Tab>> Attach(DevToolsClient& client, const std::string& target) {
        Result<nlohmann::json> attached =
            client.Call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}});
        if (!attached.ok()) return attached.status();
        // A reply without sessionId gives an empty session string.
        return std::make_unique<Tab>(client, target,
                                     attached.value().value("sessionId", std::string()));
    }
    static Result<std::unique_ptr<Tab>> OpenBlank(DevToolsClient& client) {
        Result<nlohmann::json> created =
            client.Call("Target.createTarget", {{"url", "about:blank"}});
        if (!created.ok()) return created.status();
        return Attach(client, created.value().value("targetId", std::string()));
    }

    Result<nlohmann::json> Call(const std::string& method, nlohmann::json params = nullptr) {
        // Every call goes through this tab's session with a 30-second limit.
        return client_.Call(method, std::move(params), session_, seconds(30));
    }

    // The value of `expression` in the page's own world; a promise is waited for.
    Result<nlohmann::json> Evaluate(const std::string& expression) {
        Result<nlohmann::json> answer =
            Call("Runtime.evaluate",
                 {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
        if (!answer.ok()) return answer.status();
        // A page exception comes back as a successful protocol reply carrying exceptionDetails, so
        // it is turned into an error here.
        if (const auto thrown = answer.value().find("exceptionDetails");
            thrown != answer.value().end()) {
            return Status(kBrowserProtocolError, thrown->dump());
        }
        // With returnByValue the reply holds the value itself; a result without a value, such as
        // undefined, gives a null json.
        return answer.value()["result"].value("value", nlohmann::json());
    }

    Status SetViewport(int width, int height) {
        // A scale factor of 1 gives screenshots whose pixel size equals the viewport, the same in
        // both tabs.
        return Call("Emulation.setDeviceMetricsOverride", {{"width", width},
                                                           {"height", height},
                                                           {"deviceScaleFactor", 1},
                                                           {"mobile", false}})
            .status();
    }

    // Waits until the page at `url` has loaded, its fonts and pictures are ready and it has
    // been drawn.
    Status Settle(const std::string& url) {
        const std::string loaded = "location.href === " + nlohmann::json(url).dump() +
                                   " && document.readyState === 'complete'";
        // Polls every 50 ms and gives up after 300 failed tries, about 15 seconds.
        for (int i = 0;; ++i) {
            Result<nlohmann::json> state = Evaluate(loaded);
            // Only an exact true counts, so a tab still showing an earlier URL, such as
            // about:blank, keeps waiting.
            if (state.ok() && state.value() == true) break;
            if (i == 300) return Status(kBrowserTimeout, url + " did not load");
            std::this_thread::sleep_for(milliseconds(50));
        }
        // Two animation frames make sure a frame has been drawn after fonts and pictures were
        // ready; a picture that fails to decode does not hold the wait up.
        return Evaluate(
                   "(async () => { await document.fonts.ready;"
                   " await Promise.all(Array.from(document.images, i => i.decode().catch(() => "
                   "{})));"
                   " await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
                   " return true; })()")
            .status();
    }

    // A PNG of the viewport, in base64.
    Result<std::string> Screenshot() {
        Result<nlohmann::json> shot = Call("Page.captureScreenshot", {{"format", "png"}});
        if (!shot.ok()) return shot.status();
        // A reply without a data field gives an empty string.
        return shot.value().value("data", std::string());
    }

    const std::string& target() const { return target_; }
    const std::string& session() const { return session_; }

  private:
    DevToolsClient& client_;
    std::string target_;
    std::string session_;
};

// The share of equal pixels of two PNG screenshots (base64), compared by the browser's own decoder
// in a blank tab; a failure when they differ in size.
Result<double> SamePixels(DevToolsClient& client, const std::string& first,
                          const std::string& second) {
    // A throwaway tab, closed after the evaluation whether or not it succeeded.
    Result<std::unique_ptr<Tab>> blank = Tab::OpenBlank(client);
    if (!blank.ok()) return blank.status();
    // Each pixel is compared as one 32-bit RGBA word, so any channel that differs makes it
    // unequal. Example: 3 differing pixels out of 100 gives 0.97.
    Result<nlohmann::json> counted = blank.value()->Evaluate(
        "(async () => { const load = s => new Promise((ok, no) => { const i = new Image();"
        " i.onload = () => ok(i); i.onerror = no; i.src = 'data:image/png;base64,' + s; });"
        " const [a, b] = await Promise.all([load(" +
        nlohmann::json(first).dump() + "), load(" + nlohmann::json(second).dump() +
        ")]);"
        " if (a.width !== b.width || a.height !== b.height) return null;"
        " const pixels = i => { const c = document.createElement('canvas'); c.width = i.width;"
        " c.height = i.height; const x = c.getContext('2d'); x.drawImage(i, 0, 0);"
        " return new Uint32Array(x.getImageData(0, 0, i.width, i.height).data.buffer); };"
        " const pa = pixels(a), pb = pixels(b); let same = 0;"
        " for (let k = 0; k < pa.length; ++k) if (pa[k] === pb[k]) ++same;"
        " return same / pa.length; })()");
    // Closed before the result is checked, so a failed comparison leaves no tab behind; the
    // close's own result is ignored.
    client.Call("Target.closeTarget", {{"targetId", blank.value()->target()}});
    if (!counted.ok()) return counted.status();
    // The script returns null when the sizes differ.
    if (!counted.value().is_number()) {
        return Status(kBrowserProtocolError, "the screenshots differ in size");
    }
    return counted.value().get<double>();
}

// Looks at every frame of `document`, nested: each must come from disk and show all its pictures.
void CheckFrames(Document& document, const std::string& where, OfflineReport& report) {
    auto* frame = dynamic_cast<DevToolsDocument*>(&document);
    // A document not reached through DevTools cannot be evaluated, so it is skipped along with its
    // frames.
    if (frame == nullptr) return;
    // Pictures in shadow roots count too; a closed root keeps its own out of reach.
    Result<nlohmann::json> state = frame->Evaluate(
        "(() => { const images = [];"
        " const walk = root => { images.push(...root.querySelectorAll('img'));"
        " for (const e of root.querySelectorAll('*')) if (e.shadowRoot) walk(e.shadowRoot); };"
        " walk(document);"
        " return [location.protocol, images.length,"
        " images.filter(i => !(i.complete && i.naturalWidth > 0))"
        ".map(i => i.currentSrc || i.src || i.outerHTML.slice(0, 80))]; })()");
    if (!state.ok()) {
        report.failures.push_back(where + ": cannot be read: " + state.status().message());
        return;
    }
    // Each frame must be loaded from file:, not from the server.
    if (state.value()[0] != "file:") {
        report.failures.push_back(where + " does not come from disk: " + state.value().dump());
    }
    // Counted across all frames, shown or not.
    report.images += state.value()[1].get<std::size_t>();
    for (const auto& broken : state.value()[2]) {
        report.failures.push_back(where + ": picture not shown: " + broken.dump());
    }
    const Result<std::size_t> frames = document.FrameCount();
    if (!frames.ok()) {
        report.failures.push_back(where + ": frames cannot be counted");
        return;
    }
    // Recurses depth-first, with names nesting, such as "the page frame 0 frame 2".
    for (std::size_t i = 0; i < frames.value(); ++i) {
        const std::string name = where + " frame " + std::to_string(i);
        Result<std::unique_ptr<Document>> child = document.Frame(i);
        if (!child.ok()) {
            report.failures.push_back(name + ": cannot be reached: " + child.status().message());
            continue;
        }
        CheckFrames(*child.value(), name, report);
    }
}

// The file: URL of `path` as the browser writes it: every byte outside the unreserved ones and
// "/" percent-encoded (a page's name may hold letters of any language).
std::string FileUrl(const std::filesystem::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : path.string()) {
        const auto byte = static_cast<unsigned char>(c);
        // Each byte is encoded on its own, so a two-byte UTF-8 letter becomes two escapes.
        // Example: a space becomes %20.
        if (std::isalnum(byte) != 0 || std::string_view("-._~/").find(c) != std::string::npos) {
            url += c;
        } else {
            url += '%';
            // High nibble, then low nibble: byte 0xE9 becomes "%E9".
            url += kHex[byte >> 4];
            url += kHex[byte & 0xF];
        }
    }
    return url;
}

bool LeavesForTheNetwork(const std::string& url) {
    // Any other scheme, http and ws included, counts as leaving for the network.
    for (const char* local : {"file:", "data:", "blob:", "about:"}) {
        if (url.starts_with(local)) return false;
    }
    return true;
}

}  // namespace

std::string OfflineReport::Failures() const {
    std::string text;
    // One failure per line, each ending in a newline; an empty string when there are none.
    for (const std::string& failure : failures) text += failure + "\n";
    return text;
}

OfflineReport CheckOffline(const OfflineFixture& fixture, const std::vector<OfflineCheck>& checks,
                           const OfflineCheckOptions& options) {
    OfflineReport report;
    const auto fail = [&](const std::string& what, const Status& status) {
        report.failures.push_back(what + ": " + status.message());
        return report;
    };

    auto server = std::make_unique<LoopbackHttpServer>();
    // With archive_from the program saves a page opened elsewhere, so a before_save script run in
    // this tab would not reach it.
    if (options.archive_from && !fixture.before_save.empty()) {
        report.failures.push_back("before_save acts on the check's own tab, not the archived one");
        return report;
    }
    // Every fixture file is registered before the browser can request any.
    ServeFixtureFolder(fixture.folder, *server);
    Result<std::unique_ptr<HeadlessChromium>> chromium = HeadlessChromium::Start();
    if (!chromium.ok()) return fail("the browser did not start", chromium.status());
    Result<std::unique_ptr<DevToolsBrowser>> connected =
        DevToolsBrowser::Connect(chromium.value()->endpoint_url(), seconds(30));
    if (!connected.ok()) return fail("no connection to the browser", connected.status());
    // Stays valid while `connected` lives, which is to the end of the function.
    DevToolsBrowser& browser = *connected.value();

    // The live page, acted on, then seen at the size the copy is seen at.
    Result<std::string> live_target =
        browser.OpenPage(server->Url("/" + fixture.page), seconds(30));
    if (!live_target.ok()) return fail("the live page did not open", live_target.status());
    Result<std::unique_ptr<Tab>> live = Tab::Attach(browser.client(), live_target.value());
    if (!live.ok()) return fail("the live page", live.status());
    // The live tab gets the same viewport as the copy gets later, so the two screenshots compare
    // pixel for pixel.
    if (const Status sized = live.value()->SetViewport(options.width, options.height);
        !sized.ok()) {
        return fail("the live page's size", sized);
    }
    if (!fixture.before_save.empty()) {
        if (Result<nlohmann::json> acted = live.value()->Evaluate(fixture.before_save);
            !acted.ok()) {
            return fail("acting on the live page", acted.status());
        }
    }
    // Its result is ignored; blurring takes focus away, so a focus outline cannot differ between
    // the live and offline screenshots.
    live.value()->Evaluate("document.activeElement && document.activeElement.blur()");
    if (const Status settled = live.value()->Settle(server->Url("/" + fixture.page));
        !settled.ok()) {
        return fail("the live page did not settle", settled);
    }
    Result<std::string> live_shot = live.value()->Screenshot();
    if (!live_shot.ok()) return fail("the live screenshot", live_shot.status());

    // The program archives the tab as a user's run would.
    ScopedTempDir folder;
    // The "Check" folder is made beforehand, and the contents file is read from it afterwards.
    std::filesystem::create_directories(folder.path() / "Check");
    std::vector<std::string> argv = {options.program.string(),
                                     "--batch",
                                     "--folder",
                                     folder.path().string(),
                                     "--subfolder",
                                     "CHECK",
                                     "--period",
                                     "permanent"};
    // archive_from opens the page some other way and returns the program arguments that reach it.
    // Otherwise the program attaches to this browser's live tab by endpoint and target id.
    if (options.archive_from) {
        Result<std::vector<std::string>> reach =
            options.archive_from(server->Url("/" + fixture.page));
        if (!reach.ok()) return fail("the page to archive did not open", reach.status());
        argv.insert(argv.end(), reach.value().begin(), reach.value().end());
    } else {
        argv.insert(argv.end(), {"--devtools", chromium.value()->endpoint_url(), "--target",
                                 live_target.value()});
    }
    // The caller's options come after the fixed ones.
    argv.insert(argv.end(), options.program_options.begin(), options.program_options.end());
    // Only requests after this point, the ones made while the program ran, go into
    // requested_during_save.
    const std::size_t asked_before = server->RequestCount();
    const ProcessResult run = RunProcess(argv);
    const std::vector<LoopbackHttpServer::Request> asked = server->Requests();
    for (std::size_t i = asked_before; i < asked.size(); ++i) {
        report.requested_during_save.push_back(asked[i].target);
    }
    if (run.exit_code != 0) {
        report.failures.push_back("the program failed (" + std::to_string(run.exit_code) +
                                  "): " + run.output);
        return report;
    }
    std::istringstream lines(run.output);
    std::string archive;
    // The program's output holds the archive's path on its first line and the saved page's path
    // inside the archive on its second.
    std::getline(lines, archive);
    std::getline(lines, report.page_file);

    report.contents = ReadFileBytes(folder.path() / "Check" / "CHECK_Contents.txt");
    // A failed read-back is recorded, and the check goes on.
    if (const ReaderVerdict verdict = CheckWithReaders(archive); !verdict.ok) {
        report.failures.push_back("the archive does not read back: " + verdict.failures);
    }

    // The server is destroyed before the copy opens, so the copy cannot be served any fixture
    // file.
    server.reset();
    ScopedTempDir extracted;
    if (const ProcessResult unzip = RunProcess({"unzip", "-q", archive, "-d", extracted.path()});
        unzip.exit_code != 0) {
        report.failures.push_back("the archive did not extract: " + unzip.output);
        return report;
    }
    const std::filesystem::path page = extracted.path() / report.page_file;
    report.saved_page = ReadFileBytes(page);
    // Every extracted file, keyed by its path inside the archive with forward slashes.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(extracted.path())) {
        if (!entry.is_regular_file()) continue;
        report.entries[entry.path().lexically_relative(extracted.path()).generic_string()] =
            ReadFileBytes(entry.path());
    }

    // The copy from disk, its network watched from before it starts loading.
    Result<std::unique_ptr<Tab>> offline = Tab::OpenBlank(browser.client());
    if (!offline.ok()) return fail("a tab for the copy", offline.status());
    Tab& copy = *offline.value();
    // Only events from the copy's session are recorded, not those from the live tab's.
    std::set<std::string> watched = {copy.session()};
    // Clears the observer on every early return below, since the observer captures this function's
    // locals by reference.
    struct StopWatching {
        DevToolsClient& client;
        ~StopWatching() { client.set_event_observer({}); }
    } stop_watching{browser.client()};
    browser.client().set_event_observer([&](const nlohmann::json& event) {
        if (event.value("method", std::string()) != "Network.requestWillBeSent") return;
        if (!watched.contains(event.value("sessionId", std::string()))) return;
        const std::string url =
            event["params"].value("request", nlohmann::json::object()).value("url", "");
        if (LeavesForTheNetwork(url)) report.network_urls.push_back(url);
    });
    // The observer is already set when Network.enable runs, so the first request events are seen.
    for (const char* domain : {"Network.enable", "Page.enable"}) {
        if (Result<nlohmann::json> enabled = copy.Call(domain); !enabled.ok()) {
            return fail(domain, enabled.status());
        }
    }
    if (const Status sized = copy.SetViewport(options.width, options.height); !sized.ok()) {
        return fail("the copy's size", sized);
    }
    const std::string page_url = FileUrl(page);
    if (Result<nlohmann::json> went = copy.Call("Page.navigate", {{"url", page_url}}); !went.ok()) {
        return fail("the copy did not open", went.status());
    }
    if (const Status settled = copy.Settle(page_url); !settled.ok()) {
        return fail("the copy did not settle", settled);
    }
    Result<std::string> offline_shot = copy.Screenshot();
    // Requests made after the screenshot, such as those from the checks' expressions, are not
    // recorded.
    browser.client().set_event_observer({});
    // Each recorded URL also becomes a failure.
    for (const std::string& url : report.network_urls) {
        report.failures.push_back("a request left for the network: " + url);
    }

    Result<std::unique_ptr<Document>> top = browser.OpenDocument(copy.target());
    if (!top.ok()) return fail("the copy cannot be read", top.status());
    CheckFrames(*top.value(), "the page", report);
    for (const OfflineCheck& check : checks) {
        Result<nlohmann::json> held = copy.Evaluate(check.expression);
        if (!held.ok()) {
            report.failures.push_back(check.what + ": " + held.status().message());
        } else if (held.value() != true) {
            report.failures.push_back(check.what + " (gave " + held.value().dump() + ")");
        }
    }

    // A screenshot failure is reported here, after the frame and expression checks have run.
    if (!offline_shot.ok()) return fail("the offline screenshot", offline_shot.status());
    Result<double> same = SamePixels(browser.client(), live_shot.value(), offline_shot.value());
    if (!same.ok()) return fail("comparing the screenshots", same.status());
    report.same_pixels = same.value();
    // Example: with least_same_pixels 0.99 and a share of 0.985, the failure reads "98.500000% of
    // the pixels same".
    if (report.same_pixels < options.least_same_pixels) {
        report.failures.push_back(
            "the copy looks different: " + std::to_string(report.same_pixels * 100) +
            "% of the pixels same");
    }
    return report;
}
