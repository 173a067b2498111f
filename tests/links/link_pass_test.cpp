/*
 * Checks RewriteHrefLinks, which reads HTML one line per call from a TextCursor. It makes
 * double-quoted HREF values absolute against the document URL and site root, and it replaces style
 * sheet links with local copies made through a DocumentStore. The fixture tests compare fixed
 * texts against the expected lines and against the requests recorded by a fake cache and
 * downloader. A step-by-step reference pass, RewriteHrefLinksByTheRules, then runs beside the real
 * pass on 3000 random texts. The two must agree on every line, on the cursor length left after
 * each call, and on the order of cache and download requests.
 */
#include "links/link_pass.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "links/character_references.h"
#include "links/page_context.h"
#include "links/url_resolution.h"
#include "platform/resource_downloader.h"
#include "platform/url_cache.h"
#include "testsupport/fake_downloader.h"
#include "testsupport/fake_url_cache.h"
#include "testsupport/file_bytes.h"
#include "testsupport/scoped_temp_dir.h"

namespace fs = std::filesystem;

namespace {

const char kDocumentUrl[] = "http://host/docs/guide/page.htm";
const char kSiteRoot[] = "http://host";
// This folder is relative to the current work folder, so a stored sheet's link reads
// "page_files/<name>".
const char kResourceFolder[] = "page_files";

// Every line the pass hands out for `text`, read as the page save does: until no text is left.
std::vector<std::string> RewriteAll(std::string_view text, const DocumentResources& resources) {
    // Each text starts from a fresh context, so nothing that ReadHtmlLine keeps in it carries over
    // from an earlier text.
    PageContext context{.SiteRoot = kSiteRoot};
    TextCursor cursor = text;
    std::vector<std::string> lines;
    while (!cursor.empty()) lines.push_back(RewriteHrefLinks(cursor, context, resources));
    return lines;
}

// One table row holds a name shown on failure, an input text, and the lines expected back, one per
// call of the pass.
struct LineCase {
    const char* what;
    std::string text;
    std::vector<std::string> expected;
};

// A work folder made current, with an empty resource folder, and a document whose style sheets
// come from a canned cache and download.
class RewriteHrefLinksTest : public testing::Test {
  protected:
    // Member order matters here. work_folder_ exists before in_work_folder_ makes it current, so
    // the relative kResourceFolder made below lands inside it, and the relative paths given to
    // ReadFileBytes resolve inside it too.
    RewriteHrefLinksTest() : in_work_folder_(work_folder_.path()) {
        fs::create_directory(kResourceFolder);
        resources_.document_url = kDocumentUrl;
        resources_.resource_folder = kResourceFolder;
        resources_.store = &store_;
    }

    std::vector<std::string> Rewrite(std::string_view text) { return RewriteAll(text, resources_); }

    // The template takes the array size, so a case table can be passed without its length.
    template <std::size_t N>
    void ExpectLines(const LineCase (&cases)[N]) {
        for (const LineCase& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(Rewrite(c.text), c.expected);
        }
    }

    ScopedTempDir work_folder_;
    ScopedCurrentDirectory in_work_folder_;
    FakeUrlCache cache_;
    FakeDownloader downloader_;
    // store_ is declared after cache_ and downloader_, so the pointers it receives point at
    // members already built. Some tests point resources_.store at another store.
    DocumentStore store_{work_folder_.path(), kResourceFolder, &cache_, &downloader_};
    DocumentResources resources_;
};

TEST_F(RewriteHrefLinksTest, MakesDoubleQuotedHrefValuesAbsolute) {
    // Only the exact double-quoted form HREF=" counts as a marker. Single quotes, no quotes, or
    // blanks around "=" leave the line as written. An empty value resolves to the document's
    // folder, and a lone "\r\n" comes back as an empty line of its own.
    const LineCase cases[] = {
        {"no marker", "<p class=\"a\">text</p>", {"<p class=\"a\">text</p>"}},
        {"blank line", "\r\n<p>", {"", "<p>"}},
        {"relative", "<a href=\"a.htm\">", {"<a href=\"http://host/docs/guide/a.htm\">"}},
        {"upper and mixed case",
         "<A HREF=\"a.htm\"><a HrEf=\"b.htm\">",
         {"<A HREF=\"http://host/docs/guide/a.htm\"><a HrEf=\"http://host/docs/guide/b.htm\">"}},
        {"root-relative", "<a href=\"/x/y.htm\">", {"<a href=\"http://host/x/y.htm\">"}},
        {"parent segments", "<a href=\"../../../up.htm\">", {"<a href=\"http://host/up.htm\">"}},
        {"empty value", "<a href=\"\">", {"<a href=\"http://host/docs/guide/\">"}},
        {"absolute", "<a href=\"https://other/x.htm\">", {"<a href=\"https://other/x.htm\">"}},
        {"file URL", "<a href=\"file:///c:/x.htm\">", {"<a href=\"file:///c:/x.htm\">"}},
        {"single quotes", "<a href='a.htm'>", {"<a href='a.htm'>"}},
        {"no quotes", "<a href=a.htm>", {"<a href=a.htm>"}},
        {"spaces around =", "<a href = \"a.htm\">", {"<a href = \"a.htm\">"}},
        {"two links on one line",
         "<a href=\"a.htm\">A</a> <a href=\"/b.htm\">B</a>",
         {"<a href=\"http://host/docs/guide/a.htm\">A</a> <a href=\"http://host/b.htm\">B</a>"}},
        {"each line on its own",
         "<a href=\"a.htm\">\r\n<a href=\"b.htm\">",
         {"<a href=\"http://host/docs/guide/a.htm\">",
          "<a href=\"http://host/docs/guide/b.htm\">"}},
        {"text keeps its UTF-8",
         "\xC3\xA9<a href=\"\xC3\xA9.htm\">\xC3\xA9",
         {"\xC3\xA9<a href=\"http://host/docs/guide/\xC3\xA9.htm\">\xC3\xA9"}},
    };
    ExpectLines(cases);
}

TEST_F(RewriteHrefLinksTest, LeavesFragmentsAndOtherSchemesAsWritten) {
    const LineCase cases[] = {
        {"fragment", "<a href=\"#top\">", {"<a href=\"#top\">"}},
        {"fragment after a blank", "<a href=\" #top\">", {"<a href=\" #top\">"}},
        {"mail", "<a href=\"mailto:a@b.org\">", {"<a href=\"mailto:a@b.org\">"}},
        {"telephone", "<a href=\"tel:+4912345\">", {"<a href=\"tel:+4912345\">"}},
        {"script", "<a href=\"javascript:void(0)\">", {"<a href=\"javascript:void(0)\">"}},
        {"data", "<a href=\"data:text/plain,x\">", {"<a href=\"data:text/plain,x\">"}},
        {"scheme with + - .", "<a href=\"x-a+b.c:y\">", {"<a href=\"x-a+b.c:y\">"}},
        {"escaped colon", "<a href=\"mailto&#58;a@b.org\">", {"<a href=\"mailto&#58;a@b.org\">"}},
        // A colon after a path character, or a first character that is no letter, is no scheme.
        {"colon inside a path",
         "<a href=\"a/b:c.htm\">",
         {"<a href=\"http://host/docs/guide/a/b:c.htm\">"}},
        {"leading digit",
         "<a href=\"12:30.htm\">",
         {"<a href=\"http://host/docs/guide/12:30.htm\">"}},
        {"fragment of another page",
         "<a href=\"p.htm#top\">",
         {"<a href=\"http://host/docs/guide/p.htm#top\">"}},
    };
    ExpectLines(cases);
    // Values left as written never reach the store, not even as a cache lookup.
    EXPECT_TRUE(cache_.lookups.empty());
    EXPECT_TRUE(downloader_.calls.empty());
}

TEST_F(RewriteHrefLinksTest, JoinsLinesCutInsideALink) {
    // A line ending in HREF or HREF= gets the next line joined once, with no separator. In "joined
    // once only", the join again ends in "href=", and no second line is added. A value with no
    // closing quote pulls in lines until a quote closes it or the text runs out. A lone "\n" does
    // not end a line.
    const LineCase cases[] = {
        {"cut after HREF=",
         "<a href=\r\n\"x.htm\">\r\n<p>",
         {"<a href=\"http://host/docs/guide/x.htm\">", "<p>"}},
        {"cut after HREF", "<a HREF\r\n=\"x.htm\">", {"<a HREF=\"http://host/docs/guide/x.htm\">"}},
        {"cut after HREF= behind a link",
         "<a href=\"a.htm\"><a href=\r\n\"b.htm\">",
         {"<a href=\"http://host/docs/guide/a.htm\"><a href=\"http://host/docs/guide/b.htm\">"}},
        {"joined once only", "<a href=\r\nhref=\r\n\"x.htm\">", {"<a href=href=", "\"x.htm\">"}},
        {"nothing to join", "<a href=", {"<a href="}},
        {"value broken over lines",
         "<a href=\"x\r\ny\r\nz.htm\">next\r\n<p>",
         {"<a href=\"http://host/docs/guide/xyz.htm\">next", "<p>"}},
        {"value never closed", "<a href=\"x.htm\r\nmore", {"<a href=\"x.htmmore"}},
        {"line feed inside a value",
         "<a href=\"x\ny.htm\">",
         {"<a href=\"http://host/docs/guide/x\ny.htm\">"}},
    };
    ExpectLines(cases);
}

TEST_F(RewriteHrefLinksTest, SearchesOnFromInsideTheValueJustWritten) {
    // The next search starts one character into the value written, so a value ending in
    // "HREF=" forms a marker with its own closing quote, and its value runs to the next quote.
    const LineCase cases[] = {
        {"value ending in HREF=",
         "<a href=\"xHREF=\">t</a><a href=\"y.htm\">",
         {"<a href=\"http://host/docs/guide/xHREF=\"http://host/docs/guide/>t</a><a "
          "href=\"http://host/docs/guide/y.htm\">"}},
        {"absolute value ending in href=",
         "<a href=\"http://o/href=\">t</a>\"",
         {"<a href=\"http://o/href=\"http://host/docs/guide/>t</a>\""}},
        {"value that is just HREF=",
         "<a href=\"HREF=\">t\"",
         {"<a href=\"http://host/docs/guide/HREF=\"http://host/docs/guide/>t\""}},
    };
    ExpectLines(cases);
}

TEST_F(RewriteHrefLinksTest, StoresStyleSheetsFromTheCacheFirst) {
    // The cache and the downloader both have this sheet; only the cache answer may be used. The
    // stored name comes out lower-cased as "site.css".
    cache_.contents["http://host/docs/guide/Site.CSS"] = "body{}";
    downloader_.bodies["http://host/docs/guide/Site.CSS"] = "from the network";

    EXPECT_EQ(Rewrite("<link rel=stylesheet href=\"Site.CSS\">"),
              std::vector<std::string>{"<link rel=stylesheet href=\"page_files/site.css\">"});
    EXPECT_EQ(ReadFileBytes("page_files/site.css"), "body{}");
    EXPECT_EQ(cache_.lookups, std::vector<std::string>{"http://host/docs/guide/Site.CSS"});
    EXPECT_TRUE(downloader_.calls.empty());
}

TEST_F(RewriteHrefLinksTest, DownloadsAnAbsoluteStyleSheetTheCacheLacks) {
    const std::string url = "http://cdn.example/lib/theme.css";
    downloader_.bodies[url] = "p{}";

    EXPECT_EQ(Rewrite("<link href=\"" + url + "\">"),
              std::vector<std::string>{"<link href=\"page_files/theme.css\">"});
    EXPECT_EQ(cache_.lookups, std::vector<std::string>{url});
    using Call = std::pair<std::string, fs::path>;
    // The downloader receives the absolute URL and the full path of the resource folder.
    EXPECT_EQ(downloader_.calls,
              std::vector<Call>{Call(url, work_folder_.path() / kResourceFolder)});
    EXPECT_EQ(ReadFileBytes("page_files/theme.css"), "p{}");
}

TEST_F(RewriteHrefLinksTest, KeepsTheAbsoluteUrlOfAStyleSheetThatCannotBeStored) {
    // The cache misses and the downloader, asked once, gives nothing back, so the resolved
    // absolute URL stays in the line.
    EXPECT_EQ(Rewrite("<link href=\"gone.css\">"),
              std::vector<std::string>{"<link href=\"http://host/docs/guide/gone.css\">"});
    EXPECT_EQ(cache_.lookups, std::vector<std::string>{"http://host/docs/guide/gone.css"});
    ASSERT_EQ(downloader_.calls.size(), 1u);
    EXPECT_EQ(downloader_.calls[0].first, "http://host/docs/guide/gone.css");
}

TEST_F(RewriteHrefLinksTest, TellsStyleSheetsByTheirTrimmedUrl) {
    // Any letter case and blanks around the value count; a query after ".css" does not.
    cache_.contents["http://host/docs/guide/a.CsS"] = "a";
    cache_.contents["http://host/docs/guide/b.css "] = "b";
    cache_.contents["http://host/docs/guide/s.css?v=2"] = "s";

    // "s.css?v=2" does not end in ".css", so it is only resolved and never looked up. "a.CsS"
    // matches in any letter case and is stored as "a.css".
    EXPECT_EQ(
        Rewrite("<link href=\"a.CsS\"><link href=\"b.css \"><link href=\"s.css?v=2\">"),
        std::vector<std::string>{"<link href=\"page_files/a.css\"><link href=\"page_files/b.css \">"
                                 "<link href=\"http://host/docs/guide/s.css?v=2\">"});
    // The fetches get the URL untrimmed; the query one is never fetched.
    EXPECT_EQ(cache_.lookups, (std::vector<std::string>{"http://host/docs/guide/a.CsS",
                                                        "http://host/docs/guide/b.css "}));
    EXPECT_TRUE(downloader_.calls.empty());
}

TEST_F(RewriteHrefLinksTest, TakesStyleSheetsOnlyFromTheCacheWithoutDownloads) {
    // With no_download set, LocalCopy is told that downloads are not allowed. remote.css is
    // missing from the cache, so it stays absolute even though the downloader holds a body for it.
    resources_.no_download = true;
    cache_.contents["http://host/docs/guide/cached.css"] = "c";
    downloader_.bodies["http://host/docs/guide/remote.css"] = "r";

    EXPECT_EQ(Rewrite("<link href=\"cached.css\"><link href=\"remote.css\">"),
              std::vector<std::string>{"<link href=\"page_files/cached.css\">"
                                       "<link href=\"http://host/docs/guide/remote.css\">"});
    EXPECT_EQ(cache_.lookups, (std::vector<std::string>{"http://host/docs/guide/cached.css",
                                                        "http://host/docs/guide/remote.css"}));
    EXPECT_TRUE(downloader_.calls.empty());
}

TEST_F(RewriteHrefLinksTest, FetchesNothingWithoutACacheOrADownload) {
    // A store with neither a cache nor a downloader can make no copy, so the value stays absolute
    // and the resource folder stays empty.
    DocumentStore nowhere(work_folder_.path(), kResourceFolder, nullptr, nullptr);
    resources_.store = &nowhere;
    EXPECT_EQ(Rewrite("<link href=\"a.css\">"),
              std::vector<std::string>{"<link href=\"http://host/docs/guide/a.css\">"});
    EXPECT_TRUE(fs::is_empty(kResourceFolder));
}

TEST_F(RewriteHrefLinksTest, FindsTheLinkAfterAStoredStyleSheet) {
    cache_.contents["http://host/docs/guide/a.css"] = "a";
    // The stored path is shorter than the value it replaces, and the search still finds the link
    // that follows.
    EXPECT_EQ(Rewrite("<link href=\"a.css\"><a href=\"b.htm\">"),
              std::vector<std::string>{
                  "<link href=\"page_files/a.css\"><a href=\"http://host/docs/guide/b.htm\">"});
}

TEST_F(RewriteHrefLinksTest, LeavesFragmentsAndOtherSchemesUnfetched) {
    // The cache holds these exact strings, so any lookup of them would show up in cache_.lookups.
    cache_.contents["#x.css"] = "x";
    cache_.contents["data:text/css,a.css"] = "x";
    EXPECT_EQ(Rewrite("<a href=\"#x.css\"><a href=\"data:text/css,a.css\">"),
              std::vector<std::string>{"<a href=\"#x.css\"><a href=\"data:text/css,a.css\">"});
    EXPECT_TRUE(cache_.lookups.empty());
    EXPECT_TRUE(downloader_.calls.empty());
}

TEST_F(RewriteHrefLinksTest, FetchesTheUrlAnEscapedValueStandsFor) {
    cache_.contents["http://host/a&b.css"] = "ab";
    downloader_.bodies["http://o/get.css?x=1&y=2.css"] = "xy";
    // Values are decoded before fetching ("&amp;" becomes "&") and stay encoded in the markup when
    // they are only resolved. The stored path is escaped again on the way back in.
    EXPECT_EQ(
        Rewrite("<link href=\"/a&amp;b.css\"><link href=\"http://o/get.css?x=1&amp;y=2.css\">"
                "<a href=\"p.htm?a=1&amp;b=2\">"),
        std::vector<std::string>{
            // The local path reads back as the file's name: "&" is written as "&amp;".
            "<link href=\"page_files/a&amp;b.css\"><link href=\"page_files/get.css_x_1_y_2.css\">"
            "<a href=\"http://host/docs/guide/p.htm?a=1&amp;b=2\">"});
    EXPECT_EQ(ReadFileBytes("page_files/a&b.css"), "ab");
    // The name with "?" is refused before the cache is asked; the download names its own file.
    EXPECT_EQ(cache_.lookups, std::vector<std::string>{"http://host/a&b.css"});
    ASSERT_EQ(downloader_.calls.size(), 1u);
    EXPECT_EQ(downloader_.calls[0].first, "http://o/get.css?x=1&y=2.css");
}

TEST_F(RewriteHrefLinksTest, KeepsAQuoteOfTheDocumentUrlInsideTheValue) {
    // A browser escapes quotes in its URLs; should one come through, it must not end the value.
    resources_.document_url = "http://host/a\"b/page.htm";
    // The quote that comes from the document URL reaches the line as "&quot;".
    EXPECT_EQ(Rewrite("<a href=\"x.htm\">"),
              std::vector<std::string>{"<a href=\"http://host/a&quot;b/x.htm\">"});
}

TEST_F(RewriteHrefLinksTest, CommentsOutScripts) {
    // The script block is wrapped in an HTML comment and the href inside its string stays
    // untouched. The link after "</script>" is still rewritten.
    EXPECT_EQ(Rewrite("<script>x=\"href=\\\"a.htm\\\"\"</script><a href=\"b.htm\">"),
              std::vector<std::string>{"<!-- <script>x=\"href=\\\"a.htm\\\"\"</script> --><a "
                                       "href=\"http://host/docs/guide/b.htm\">"});
}

// ---------------------------------------------------------------------------------------------
// The pass as its rules read, step by step: the line edited in place and its upper-cased copy
// made again after every change. Slow on long lines, but plain to check against the rules; the
// real pass must give the same lines, the same fetches and the same cursor.

std::string UpperCopy(const std::string& text) {
    // Only ASCII letters change and every byte keeps its place, so a position found in the copy is
    // the same position in the original line.
    std::string upper = text;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

std::string Trimmed(const std::string& text) {
    // All six ASCII blank characters are trimmed. A value of blanks only gives "". This is why "
    // #top" counts as a fragment.
    const char* blanks = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so replacing "&" with "&amp;" never matches the
    // "&" it has just written.
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

bool IsFragmentOrOtherScheme(const std::string& value) {
    const std::string url = Trimmed(DecodeCharacterReferences(value));
    if (url.starts_with('#')) return true;
    // A scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const size_t colon = url.find(':');
    // A scheme needs a letter first, and the colon must be the first character outside the scheme
    // set. In "a/b:c.htm" the "/" at 1 comes before the colon at 3, and in "12:30.htm" the first
    // character is a digit, so neither is a scheme.
    return colon != std::string::npos && colon > 0 && letters.find(url[0]) != std::string::npos &&
           url.find_first_not_of(letters + "0123456789+-.") == colon;
}

std::string RewriteHrefLinksByTheRules(TextCursor& cursor, PageContext& context,
                                       const DocumentResources& resources) {
    // The marker is upper case and is matched against the upper-cased copy, so any letter case of
    // href is found. It is six characters long, so the value starts at p + 6.
    const std::string marker = "HREF=\"";
    std::string line = ReadHtmlLine(cursor, true, context);
    // An empty line is returned at once, with no joining.
    if (line.empty()) return "";
    std::string upper = UpperCopy(line);
    // This joins the next line with no separator, if one is left, and always rebuilds the copy so
    // that offsets stay aligned.
    const auto append_next_line = [&] {
        if (!cursor.empty()) line += ReadHtmlLine(cursor, true, context);
        upper = UpperCopy(line);
    };
    const auto ends_in_link_tail = [&] {
        return upper.ends_with("HREF") || upper.ends_with("HREF=");
    };

    size_t p = upper.find(marker);
    // Before the first search, a line ending in HREF or HREF= is joined once. For example, "<a
    // href=" joined with "\"x.htm\">" becomes one link.
    if (p == std::string::npos && ends_in_link_tail()) {
        append_next_line();
        p = upper.find(marker);
    }
    while (p != std::string::npos) {
        const size_t value_start = p + 6;
        // The next search starts one character into the value, whatever the value has been
        // rewritten to.
        const size_t next_search = p + 7;
        size_t close = line.find('"', value_start);
        // When no quote closes the value before the text ends, the joined line is returned with
        // that value unchanged.
        while (close == std::string::npos && !cursor.empty()) {
            append_next_line();
            close = line.find('"', value_start);
        }
        if (close != std::string::npos) {
            std::string u = line.substr(value_start, close - value_start);
            // A value containing "://" skips the fragment and scheme check and is never resolved,
            // but it can still be stored as a style sheet.
            if (u.find("://") == std::string::npos && IsFragmentOrOtherScheme(u)) {
                // left as written, not fetched
            } else {
                if (u.find("://") == std::string::npos) {
                    // Quotes in the resolved URL become "&quot;" so they cannot end the attribute
                    // early.
                    u = ReplaceAll(ResolveLinkUrl(u, resources.document_url, context.SiteRoot),
                                   "\"", "&quot;");
                    line.replace(value_start, close - value_start, u);
                }
                const std::string url = DecodeCharacterReferences(u);
                // The sheet test uses the decoded, trimmed, upper-cased URL, while the fetch
                // receives the decoded URL untrimmed.
                if (UpperCopy(Trimmed(url)).ends_with(".CSS")) {
                    // The second argument allows a download unless no_download is set. An empty
                    // answer keeps the value already in the line.
                    std::string r = resources.store->LocalCopy(url, !resources.no_download);
                    if (!r.empty()) {
                        // "&" is escaped first and the quote second, so the "&" inside "&quot;" is
                        // not escaped twice.
                        r = ReplaceAll(ReplaceAll(r, "&", "&amp;"), "\"", "&quot;");
                        // u.size() is the length of the value as it now stands in the line,
                        // resolved or as written.
                        line.replace(value_start, u.size(), r);
                    }
                }
                // Any change shifts offsets, so the copy is rebuilt before the next search.
                upper = UpperCopy(line);
            }
        }
        p = upper.find(marker, next_search);
        // After each value the same one-time join applies if the line now ends in HREF or HREF=.
        if (p == std::string::npos && ends_in_link_tail()) {
            append_next_line();
            p = upper.find(marker, next_search);
        }
    }
    return line;
}

// A cache and a download that answer for about half of all URLs, decided by the URL alone, and
// record what they were asked. The download names its file by a hash and may name a path that
// needs escaping in markup.
class CoinCache : public UrlCache {
  public:
    std::optional<std::string> CachedContent(const std::string& url) override {
        lookups.push_back(url);
        // The parity of the URL's hash decides hit or miss, and std::hash is fixed within one run,
        // so both passes get the same answers. A hit returns the URL itself as the content.
        if (std::hash<std::string>()(url) % 2 == 0) return std::nullopt;
        return url;
    }
    std::vector<std::string> lookups;
};

class CoinDownloader : public ResourceDownloader {
  public:
    std::string DownloadResource(const std::string& url, const fs::path&) override {
        calls.push_back(url);
        // Hashing url + "!" gives a different input, so a download's fate does not simply follow
        // the cache miss.
        const size_t hash = std::hash<std::string>()(url + "!");
        // About one in three downloads fails and returns an empty name.
        if (hash % 3 == 0) return {};
        // The returned name holds "&" and a quote, so the escaping of stored paths is exercised.
        return "d&\"" + std::to_string(hash % 1000) + ".css";
    }
    std::vector<std::string> calls;
};

struct PassRun {
    // For each text, the lines returned, each followed by a "rest: N" entry giving the cursor
    // length left.
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> lookups;
    std::vector<std::string> downloads;
};

using Pass = std::string (*)(TextCursor&, PageContext&, const DocumentResources&);

// Runs `pass` over every text in its own fresh work folder, so that files stored by one run are
// not reused by the other.
PassRun RunPass(Pass pass, const std::vector<std::string>& texts, bool no_download) {
    const ScopedTempDir work_folder;
    fs::create_directory(work_folder.path() / kResourceFolder);
    CoinCache cache;
    CoinDownloader downloader;
    DocumentStore store(work_folder.path(), kResourceFolder, &cache, &downloader);
    // Fields are given by position: document URL, resource folder, no_download, store.
    const DocumentResources resources{kDocumentUrl, kResourceFolder, no_download, &store};
    PassRun run;
    for (const std::string& text : texts) {
        PageContext context{.SiteRoot = kSiteRoot};
        TextCursor cursor = text;
        std::vector<std::string>& lines = run.lines.emplace_back();
        while (!cursor.empty()) {
            lines.push_back(pass(cursor, context, resources));
            // Recording the remaining length makes both passes agree on how much text each call
            // consumes, not only on what it returns.
            lines.push_back("rest: " + std::to_string(cursor.size()));
        }
    }
    // One store and one set of fakes serve all texts of a run, so both passes must make their
    // requests in the same overall order.
    run.lookups = std::move(cache.lookups);
    run.downloads = std::move(downloader.calls);
    return run;
}

TEST(RewriteHrefLinksEquivalenceTest, GivesWhatTheRulesGiveOnRandomLines) {
    const std::string fragments[] = {
        "HREF=\"",
        "href=\"",
        "HrEf=\"",
        "HREF",
        "HREF=",
        "\"",
        "\"",
        "\"",
        "://",
        ".css",
        ".CSS",
        " ",
        "/",
        "x",
        "x",
        "\r\n",
        "\r\n",
        "#",
        "mailto:",
        "../",
        "&amp;",
        "<",
        "=",
        "\n",
        "1",
        "2",
        "3",
        "a.css\"",
        "://h/",
        "href=\"a",
        "HREF=\"x.css\"",
    };
    // A fixed seed makes the same texts, so a failing text can be reproduced on the same build.
    std::mt19937 random(20261212);
    std::uniform_int_distribution<size_t> pick(0, std::size(fragments) - 1);
    // Between 0 and 40 fragments per text; an empty text makes no calls.
    std::uniform_int_distribution<int> length(0, 40);
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n) text += fragments[pick(random)];
        texts.push_back(text);
    }

    for (const bool no_download : {false, true}) {
        SCOPED_TRACE(no_download ? "without downloads" : "with downloads");
        const PassRun expected = RunPass(RewriteHrefLinksByTheRules, texts, no_download);
        const PassRun actual = RunPass(RewriteHrefLinks, texts, no_download);
        for (size_t i = 0; i < texts.size(); ++i) {
            // The check stops at the first text that differs and prints that text.
            ASSERT_EQ(actual.lines[i], expected.lines[i]) << "text: " << texts[i];
        }
        EXPECT_EQ(actual.lookups, expected.lookups);
        EXPECT_EQ(actual.downloads, expected.downloads);
        // The texts do hold style sheets that get stored and links that stay.
        EXPECT_GT(expected.lookups.size(), 100u);
    }
}

}  // namespace
