/*
 * Tests how resources linked from a saved page are named and fetched. LocalResourceName and
 * TemporaryName are checked against a table of URLs in an empty temporary folder.
 * HttpResourceDownloader is run through a fixture made of a loopback HTTP server, a curl client
 * with the quick test limits wrapped in WatchingClient, and a recording user interface. Each
 * fixture test either goes through Download or bumps calls_ before calling the downloader itself,
 * because TearDown compares calls_ with the waits begun. The fixture also makes the work folder
 * the current directory, so relative paths built from kFolder point into it.
 */
#include "links/resource_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "links/file_naming.h"
#include "platform/curl/curl_http_client.h"
#include "testsupport/file_bytes.h"
#include "testsupport/loopback_http_server.h"
#include "testsupport/recording_user_interface.h"
#include "testsupport/scoped_environment.h"
#include "testsupport/scoped_temp_dir.h"

namespace fs = std::filesystem;

namespace {

using std::chrono::seconds;
using std::chrono::steady_clock;
using Behaviour = LoopbackHttpServer::Behaviour;

// Every URL in the table is named in the same empty folder, so each case that needs a temporary
// name expects the same one, t.
TEST(LocalResourceNameTest, FollowsTheNameRules) {
    const ScopedTempDir folder;
    // What the first temporary name in an empty folder is: "_a" and the thread's digits.
    const std::string t = TemporaryName(folder.path().string());
    // Only the "_a" prefix is fixed here; the rest comes from the thread, and later expectations
    // reuse t whole instead of spelling it out.
    ASSERT_EQ(t.substr(0, 2), "_a");
    // The 236-byte name plus ".gif" is exactly 240 bytes and stays whole. The 246-byte name plus
    // ".gif" is 250 bytes, so it is cut to 234 bytes and lower-cased.
    const std::string a236(236, 'A');
    const std::string a246(246, 'A');
    const std::string lower234(234, 'a');
    // 1 + 2 * 120 bytes before the dot: the 234-byte cut falls inside a two-byte letter.
    std::string zhe;
    // Worked cut: "a" plus 240 bytes is 241 bytes before the dot. A cut at 234 would split a
    // letter, so the name keeps 1 + 2 * 116 = 233 bytes, that is 116 whole letters, in lower case.
    for (int i = 0; i < 120; ++i) zhe += "\xD0\x96";  // Ж
    std::string lower_zhe;
    for (int i = 0; i < 116; ++i) lower_zhe += "\xD0\xB6";  // ж

    const struct {
        std::string url;
        std::string expected;
    } cases[] = {
        {"http://example.com/css/style.css", "style.css"},
        {"http://example.com/Site.CSS", "Site.CSS"},  // short names keep their case
        {"style.css", "style.css"},                   // no "/" at all: the whole URL
        {"http://example.com/.css", ".css"},
        {"http://example.com/file.", "file."},
        // The first "." decides: more than four bytes from it to the end, or none, is a
        // temporary name without extension.
        {"http://example.com/photo.jpeg", t},
        {"http://example.com/page.html", t},
        {"http://example.com/jquery.min.css", t},
        {"http://example.com/README", t},
        {"http://example.com/dir/", t},
        {"http://example.com", "example.com"},  // the last "/" is the one of "://"
        // Everything but letters, digits, "_" and "." becomes one "_" each.
        {"http://example.com/img?id=7.png", "img_id_7.png"},
        {"http://example.com/a b%20.gif", "a_b_20.gif"},
        {"http://example.com/x#y.gif", "x_y.gif"},
        {"http://example.com/a:b*c.gif", "a_b_c.gif"},
        {"http://example.com/a\\b.c", "a_b.c"},
        {"http://example.com/%2e%2e", t},
        {"http://example.com/Bild_\xC3\x9C"
         "bersicht.png",
         "Bild_\xC3\x9C"
         "bersicht.png"},
        {"http://example.com/\xE6\x97\xA5\xE6\x9C\xAC.gif", "\xE6\x97\xA5\xE6\x9C\xAC.gif"},
        {"http://example.com/a\xE2\x80\x94z.gif", "a_z.gif"},
        // Names that would mean the folder itself or its parent.
        {"http://example.com/.", t},
        {"http://example.com/..", t},
        {"http://example.com/....", t},
        {"http://example.com/a/..\\..\\x.css", t},
        // 240 bytes stay as they are; longer names are cut to 234 bytes and lower-cased.
        {"http://example.com/" + a236 + ".gif", a236 + ".gif"},
        {"http://example.com/" + a246 + ".gif", lower234 + t + ".gif"},
        {"http://example.com/" + a246 + ".GIF", lower234 + t + ".gif"},
        {"http://example.com/a" + zhe + ".gif", "a" + lower_zhe + t + ".gif"},
    };
    // SCOPED_TRACE puts the URL into any failure message, so a failing row can be found in the
    // table.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(LocalResourceName(c.url, folder.path().string()), c.expected);
    }
}

// Fills all 26 letter slots "_a" to "_z" with this thread's digits, so no temporary name can be
// made in the folder.
TEST(LocalResourceNameTest, IsEmptyWhenNoTemporaryNameIsFree) {
    const ScopedTempDir folder;
    // substr(2) drops the "_" and the letter, leaving the digits shared by every temporary name
    // made in this folder.
    const std::string digits = TemporaryName(folder.path().string()).substr(2);
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        std::ofstream(folder.path() / (std::string("_") + letter + digits)) << "x";
    }
    // Both a name with a long extension and an over-long name need a temporary name, so both give
    // the empty string.
    EXPECT_EQ(LocalResourceName("http://example.com/photo.jpeg", folder.path().string()), "");
    EXPECT_EQ(LocalResourceName("http://example.com/" + std::string(300, 'a') + ".gif",
                                folder.path().string()),
              "");
    // A name that needs none is still made.
    EXPECT_EQ(LocalResourceName("http://example.com/style.css", folder.path().string()),
              "style.css");
}

// Passes requests on to a real client and notes whether the wait cursor was on meanwhile.
class WatchingClient final : public HttpClient {
  public:
    // Holds references only, so inner and ui must outlive the wrapper; the fixture declares curl_
    // and ui_ before client_ for this reason.
    WatchingClient(HttpClient& inner, RecordingUserInterface& ui) : inner_(inner), ui_(ui) {}
    Status Get(const std::string& url, HttpResponseReceiver& receiver) override {
        // The depth is recorded before the request is forwarded. TearDown then expects 1 for each
        // request: the downloader turned the wait cursor on exactly once around it.
        wait_depth_during_requests.push_back(ui_.wait_depth);
        return inner_.Get(url, receiver);
    }
    std::vector<int> wait_depth_during_requests;

  private:
    HttpClient& inner_;
    RecordingUserInterface& ui_;
};

class HttpResourceDownloaderTest : public testing::Test {
  protected:
    // Proxy variables are cleared so curl reaches the loopback server directly and does not go
    // through a proxy taken from the environment.
    HttpResourceDownloaderTest() {
        ClearProxyVariables(environment_);
        fs::create_directory(work_.path() / kFolder);
    }

    void TearDown() override {
        // Nothing shown, and the wait cursor on for every call and off again after it.
        EXPECT_TRUE(ui_.shown.empty());
        EXPECT_EQ(ui_.wait_depth, 0);
        // This holds even when a stored file is reused or no request is made, so the wait cursor
        // begins on every DownloadResource or Fetch call.
        EXPECT_EQ(ui_.waits_begun, calls_);
        for (const int depth : client_.wait_depth_during_requests) EXPECT_EQ(depth, 1);
    }

    // The path of the stored file relative to the work folder (the current directory), or
    // empty when nothing was stored.
    std::string Download(const std::string& url) {
        // calls_ must be counted before the call so that TearDown's comparison with waits_begun
        // stays right.
        ++calls_;
        const std::string name = downloader_.DownloadResource(url, work_.path() / kFolder);
        // Prefixing kFolder makes the result usable as a path relative to the current directory,
        // which in_work_ sets to the work folder.
        return name.empty() ? name : std::string(kFolder) + "/" + name;
    }

    std::vector<std::string> StoredNames() const { return FolderEntries(work_.path() / kFolder); }

    // The folder is named like the files folder of a saved page; tests also use it as a relative
    // path, which relies on in_work_.
    static constexpr char kFolder[] = "page_a01234_files";

    ScopedEnvironment environment_;
    ScopedTempDir work_;
    // Members are built in order. work_ must exist before in_work_ enters it, and curl_ and ui_
    // must exist before client_ and downloader_ take references to them.
    ScopedCurrentDirectory in_work_{work_.path()};
    LoopbackHttpServer server_;
    CurlHttpClient curl_{kQuickTestLimits};
    RecordingUserInterface ui_;
    WatchingClient client_{curl_, ui_};
    // The downloader gets the same body limit as the curl client, so the over-size cases fail at
    // the quick limit.
    HttpResourceDownloader downloader_{client_, ui_, kQuickTestLimits.max_body_bytes};
    int calls_ = 0;
};

TEST_F(HttpResourceDownloaderTest, StoresTheBodyByteForByte) {
    // The explicit length keeps the embedded NUL in the body; CR, LF and high bytes check that
    // nothing is translated on the way to disk.
    const std::string body("a {}\r\nb {}\nc\r\0\xff\x01", 15);
    server_.Serve("/css/style.css", {.body = body});

    const std::string path = Download(server_.Url("/css/style.css"));

    EXPECT_EQ(path, std::string(kFolder) + "/style.css");
    EXPECT_EQ(ReadFileBytes(path), body);
    EXPECT_EQ(StoredNames(), std::vector<std::string>{"style.css"});
    // Exactly one request went through the client, with the wait cursor at depth 1.
    EXPECT_EQ(client_.wait_depth_during_requests.size(), 1u);
}

TEST_F(HttpResourceDownloaderTest, AnythingButStatus200StoresNothing) {
    // 201 and 203 are successes in HTTP, but only 200 stores a file.
    for (const int status : {404, 500, 201, 203}) {
        SCOPED_TRACE(status);
        server_.Serve("/style.css", {.status = status, .body = "an error page"});
        EXPECT_EQ(Download(server_.Url("/style.css")), "");
        EXPECT_TRUE(StoredNames().empty());
    }
}

// Fetch returns the failure text together with the name. A non-empty failure always comes with an
// empty name, and an empty failure with a stored name.
TEST_F(HttpResourceDownloaderTest, SaysWhyNothingWasStored) {
    const RefusingLoopbackPort refusing;
    server_.Serve("/gone.png", {.status = 404, .body = "an error page"});
    server_.Serve("/moved.png", {.status = 301, .body = "no Location"});
    // One byte over the limit is enough to be refused.
    server_.Serve("/huge.png", {.body = std::string(kQuickTestLimits.max_body_bytes + 1, 'x')});
    server_.Serve("/cut.png",
                  {.body = "abc", .behaviour = LoopbackHttpServer::Behaviour::kCutShort});
    server_.Serve("/fine.png", {.body = "png"});
    const struct {
        std::string url;
        std::string failure;  // empty: stored
    } cases[] = {
        {server_.Url("/gone.png"), "download failed: HTTP 404"},
        {server_.Url("/moved.png"), "download failed: HTTP 301"},
        {server_.Url("/huge.png"), "larger than the 1 MB limit"},
        {server_.Url("/cut.png"), "download failed: the transfer broke off"},
        {"http://127.0.0.1:" + std::to_string(refusing.port()) + "/a.png",
         "download failed: the server could not be reached"},
        {"ftp://127.0.0.1/a.png", "download failed: not an http or https address"},
        {server_.Url("/fine.png"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Fetch bypasses Download, so calls_ is bumped here to keep TearDown's wait count right.
        ++calls_;
        const DownloadOutcome outcome = downloader_.Fetch(c.url, work_.path() / kFolder);
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_EQ(outcome.name.empty(), !c.failure.empty());
    }
    // Of the seven cases only the last one left a file behind.
    EXPECT_EQ(StoredNames(), std::vector<std::string>{"fine.png"});
}

// The stored file is named after the URL that was asked for, not after where the redirect led.
TEST_F(HttpResourceDownloaderTest, FollowsARedirectAndKeepsTheNameOfTheUrlAsked) {
    LoopbackHttpServer cdn;
    server_.Redirect("/img/logo.gif", cdn.Url("/v2/LOGO-final.gif"));
    cdn.Serve("/v2/LOGO-final.gif", {.body = "GIF89a"});

    const std::string path = Download(server_.Url("/img/logo.gif"));

    EXPECT_EQ(path, std::string(kFolder) + "/logo.gif");
    EXPECT_EQ(ReadFileBytes(path), "GIF89a");
}

// Checks that the request goes to the URL's own host and port, not to the server of the page being
// saved.
TEST_F(HttpResourceDownloaderTest, FetchesFromTheHostAndPortOfTheUrlItself) {
    LoopbackHttpServer other;
    other.Serve("/img/pic.png", {.body = "other host"});
    server_.Serve("/img/pic.png", {.body = "page host"});
    // The page being saved lives on server_; the resource on another host:port.
    const std::string path = Download(other.Url("/img/pic.png"));

    EXPECT_EQ(ReadFileBytes(path), "other host");
    EXPECT_EQ(other.RequestCount(), 1u);
    EXPECT_EQ(server_.RequestCount(), 0u);
}

// Reuse is decided by the local name alone, so "/b/style.css" gets the file stored for
// "/a/style.css" without asking the server.
TEST_F(HttpResourceDownloaderTest, ReusesAStoredFileWithoutAnyRequest) {
    server_.Serve("/a/style.css", {.body = "first"});
    server_.Serve("/b/style.css", {.body = "second"});

    const std::string first = Download(server_.Url("/a/style.css"));
    ASSERT_EQ(server_.RequestCount(), 1u);

    // The same URL, and another URL with the same last segment, both find the stored file.
    EXPECT_EQ(Download(server_.Url("/a/style.css")), first);
    EXPECT_EQ(Download(server_.Url("/b/style.css")), first);
    EXPECT_EQ(server_.RequestCount(), 1u);
    EXPECT_EQ(ReadFileBytes(first), "first");
    // Three calls but one request: the two reuses began the wait cursor (TearDown counts them)
    // without going through the client.
    EXPECT_EQ(client_.wait_depth_during_requests.size(), 1u);
}

// Appending "" to a path gives it a trailing separator; the stored file must still land directly
// in the folder.
TEST_F(HttpResourceDownloaderTest, AFolderEndingInASlashGetsNoSecondOne) {
    server_.Serve("/style.css", {.body = "css"});

    ++calls_;
    const std::string name =
        downloader_.DownloadResource(server_.Url("/style.css"), work_.path() / kFolder / "");

    EXPECT_EQ(name, "style.css");
    EXPECT_EQ(ReadFileBytes(work_.path() / kFolder / name), "css");
}

// "/gallery/" has no name after its last "/", and ".jpeg" is more than four bytes from the dot, so
// both need temporary names. The second one gets the next free letter.
TEST_F(HttpResourceDownloaderTest, TwoTemporaryNamesGetDifferentLetters) {
    server_.Serve("/gallery/", {.body = "index"});
    server_.Serve("/photo.jpeg", {.body = "jpeg"});

    const std::string first = Download(server_.Url("/gallery/"));
    const std::string second = Download(server_.Url("/photo.jpeg"));

    const std::string prefix = std::string(kFolder) + "/_";
    // After "_" comes one letter and five more characters. Only the letter differs between the two
    // names.
    ASSERT_EQ(first.size(), prefix.size() + 6);
    ASSERT_EQ(second.size(), prefix.size() + 6);
    EXPECT_EQ(first.substr(0, prefix.size() + 1), prefix + "a");
    EXPECT_EQ(second.substr(0, prefix.size() + 1), prefix + "b");
    EXPECT_EQ(first.substr(prefix.size() + 1), second.substr(prefix.size() + 1));
    EXPECT_EQ(ReadFileBytes(first), "index");
    EXPECT_EQ(ReadFileBytes(second), "jpeg");
}

TEST_F(HttpResourceDownloaderTest, ALongNameIsShortenedAndLowerCased) {
    // Worked example: 250 bytes in all. Cutting to 234 keeps the 123 capitals and 111 of the "b"s,
    // lower-cases them, then adds the temporary name and ".gif".
    const std::string long_name = std::string(123, 'A') + std::string(123, 'b') + ".GIF";
    ASSERT_EQ(long_name.size(), 250u);
    server_.Serve("/" + long_name, {.body = "long"});
    // The name is taken before the download, while the folder is still empty, so it is the one the
    // download will use.
    const std::string temporary = TemporaryName(kFolder);

    const std::string path = Download(server_.Url("/" + long_name));

    const std::string expected_name =
        std::string(123, 'a') + std::string(111, 'b') + temporary + ".gif";
    EXPECT_EQ(path, std::string(kFolder) + "/" + expected_name);
    EXPECT_EQ(ReadFileBytes(path), "long");
}

// The query stays in the request target. In the name, "?", "=" and "&" each become "_".
TEST_F(HttpResourceDownloaderTest, AQueryIsRequestedButNotPartOfTheName) {
    server_.Serve("/img?id=7&size=2.png", {.body = "png"});

    const std::string path = Download(server_.Url("/img?id=7&size=2.png"));

    EXPECT_EQ(path, std::string(kFolder) + "/img_id_7_size_2.png");
    EXPECT_EQ(ReadFileBytes(path), "png");
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/img?id=7&size=2.png");
}

// Each broken transfer must end within the quick limits, leave no file behind, and so not block a
// later complete download under the same name.
TEST_F(HttpResourceDownloaderTest, ABrokenTransferLeavesNothingAndIsFetchedAgainLater) {
    const struct {
        const char* what;
        LoopbackHttpServer::Response response;
    } cases[] = {
        {"stalled body", {.body = "a", .behaviour = Behaviour::kStallBody}},
        {"no answer", {.behaviour = Behaviour::kSilent}},
        {"connection closed midway", {.body = "a { color:", .behaviour = Behaviour::kCutShort}},
        {"endless body", {.behaviour = Behaviour::kEndless}},
        {"over-size body", {.body = std::string(kQuickTestLimits.max_body_bytes + 1, 'x')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server_.Serve("/style.css", c.response);
        // Measures time from here so a hang shows up as a failure instead of a stuck test.
        const auto start = steady_clock::now();

        EXPECT_EQ(Download(server_.Url("/style.css")), "");

        // Ended by the test's limits (a second of silence, a mebibyte), not by its total time.
        EXPECT_LT(steady_clock::now() - start, seconds(10));
        EXPECT_TRUE(StoredNames().empty());
    }

    // Nothing truncated stands in the way: the next call fetches the whole resource.
    server_.Serve("/style.css", {.body = "a { color: red }"});
    const std::string path = Download(server_.Url("/style.css"));
    EXPECT_EQ(ReadFileBytes(path), "a { color: red }");
}

// Uses the program's default client and limits. A refused connection must fail before the connect
// timeout runs out, not after it.
TEST_F(HttpResourceDownloaderTest, ARefusedConnectionGivesTheEmptyResultAtOnce) {
    const RefusingLoopbackPort refusing;
    CurlHttpClient client;  // the program's own limits: a refusal must not wait for them
    RecordingUserInterface ui;
    HttpResourceDownloader downloader(client, ui);
    const auto start = steady_clock::now();

    EXPECT_EQ(downloader.DownloadResource(
                  "http://127.0.0.1:" + std::to_string(refusing.port()) + "/style.css",
                  work_.path() / kFolder),
              "");

    EXPECT_LT(steady_clock::now() - start, kDownloadLimits.connect_timeout);
    EXPECT_TRUE(StoredNames().empty());
    // This downloader has its own ui, so its wait counts are checked here; the fixture's ui_ sees
    // no calls.
    EXPECT_EQ(ui.wait_depth, 0);
    EXPECT_EQ(ui.waits_begun, 1);
}

TEST_F(HttpResourceDownloaderTest, NoFreeTemporaryNameMeansNoRequest) {
    // Like the name test above, but checked through the downloader: with every letter taken, no
    // request is made at all.
    const std::string digits = TemporaryName(kFolder).substr(2);
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        std::ofstream(fs::path(kFolder) / (std::string("_") + letter + digits)) << "x";
    }
    server_.Serve("/photo.jpeg", {.body = "jpeg"});

    EXPECT_EQ(Download(server_.Url("/photo.jpeg")), "");
    EXPECT_EQ(server_.RequestCount(), 0u);
    // The 26 blocking files are left as they were.
    EXPECT_EQ(StoredNames().size(), 26u);
}

TEST_F(HttpResourceDownloaderTest, AFolderOfTheSameNameIsNeitherReturnedNorReplaced) {
    // A directory takes the name "style.css" would get. The downloader gives up without any
    // request and leaves the directory in place.
    fs::create_directory(fs::path(kFolder) / "style.css");
    server_.Serve("/style.css", {.body = "css"});

    EXPECT_EQ(Download(server_.Url("/style.css")), "");
    EXPECT_EQ(server_.RequestCount(), 0u);
    EXPECT_TRUE(fs::is_directory(fs::path(kFolder) / "style.css"));
}

// Dot segments, encoded slashes and backslashes must all end as a file directly inside the
// resource folder.
TEST_F(HttpResourceDownloaderTest, NamesNeverLeaveTheResourceFolder) {
    const std::string escapes[] = {
        "/..", "/.", "/a/..%2F..%2Fevil.css", "/a/..\\..\\evil.css", "/%2e%2e",
    };
    for (const std::string& target : escapes) {
        SCOPED_TRACE(target);
        server_.Serve(target, {.body = "x"});
        // The client removes dot segments, so "/.." and "/." are requested as "/", which must also
        // be served.
        server_.Serve("/", {.body = "x"});  // where "/.." and "/." end after dot removal
        const std::string path = Download(server_.Url(target));
        ASSERT_FALSE(path.empty());
        // The stored file must sit directly in kFolder; a name meaning "." or ".." would not be a
        // regular file.
        EXPECT_EQ(fs::path(path).parent_path(), fs::path(kFolder));
        EXPECT_TRUE(fs::is_regular_file(path));
    }
    // Only the resource folder got anything.
    EXPECT_EQ(FolderEntries(work_.path()), std::vector<std::string>{kFolder});
}

}  // namespace
