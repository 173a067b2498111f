// The style of a saved page: linked and imported sheets, <style> elements and style attributes,
// with what they refer to stored beside the page.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_fixture.h"
#include "links/style_sheets.h"

namespace {

constexpr const char* kPageUrl = "http://host/dir/page.htm";

std::unique_ptr<FakeDocument> Page(const std::string& html) {
    return FakeDocument::WithHtml(kPageUrl, "Page", html);
}

class StyleCaptureTest : public CaptureTest {
  protected:
    // Every file the save stored in its resource folder.
    std::vector<std::string> StoredNames() const {
        std::vector<std::string> names;
        // directory_iterator gives no fixed order, hence the sort before the list is compared with
        // the sorted lists the tests expect.
        for (const auto& entry : std::filesystem::directory_iterator(work_.path() / "p_files")) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Import chain: main.css imports parts/one.css, which imports two.css, whose "../main.css"
// resolves back to css/main.css. That sheet is stored once, so the cycle ends. Every stored file
// sits flat in p_files, so references become bare quoted names.
TEST_F(StyleCaptureTest, FollowsImportsAndStoresWhatSheetsReferTo) {
    cache_.contents = {
        {"http://host/dir/css/main.css",
         "@import url(\"parts/one.css\");\n"
         "body{background:url(../img/bg.png)}\n"
         "@font-face{font-family:F;src:url(/fonts/f.woff2) format(\"woff2\")}\n"},
        {"http://host/dir/css/parts/one.css",
         "@import 'two.css' screen;\n.a{cursor:url(cur.png),auto}\n"},
        // Imports the first sheet again: the cycle ends there.
        {"http://host/dir/css/parts/two.css",
         "@import \"../main.css\";\n"
         ".b{background:url(data:image/png;base64,AA==)}\n"
         ".c{fill:url(#g)}\n"
         ".d{background:url(http://other/missing.png)}\n"
         ".e{background:url(gone.png)}\n"
         ".f{background:url(sprite.svg#icon)}\n"},
        {"http://host/dir/img/bg.png", "bg bytes"},
        {"http://host/dir/css/parts/cur.png", "cursor bytes"},
        {"http://host/dir/css/parts/sprite.svg", "<svg/>"},
    };
    // The font is not in the cache, so its stored bytes can only have come through the downloader.
    downloader_.bodies = {{"http://host/fonts/f.woff2", "font bytes"}};

    // The second argument false lets the save download; "p" gives the page file "p.htm" and the
    // folder "p_files".
    const std::string page_file =
        Save(Page("<html><head><link rel=\"stylesheet\" href=\"css/main.css\"></head>"
                  "<body>x</body></html>"),
             false, "p");

    ASSERT_EQ(page_file, "p.htm");
    EXPECT_EQ(Read("p.htm"),
              "<html><head><link rel=\"stylesheet\" href=\"p_files/main.css\"></head>"
              "<body>x</body></html>");
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"bg.png", "cur.png", "f.woff2", "main.css",
                                                       "one.css", "sprite.svg", "two.css"}));
    EXPECT_EQ(Read("p_files/main.css"),
              "@import url(\"one.css\");\n"
              "body{background:url(\"bg.png\")}\n"
              "@font-face{font-family:F;src:url(\"f.woff2\") format(\"woff2\")}\n");
    EXPECT_EQ(Read("p_files/one.css"),
              "@import \"two.css\" screen;\n.a{cursor:url(\"cur.png\"),auto}\n");
    // data: URLs, a bare "#g" fragment, the other host's missing picture and gone.png (which is
    // not in the cache) stay exactly as written. sprite.svg is stored with its "#icon" fragment
    // kept on the rewritten reference.
    EXPECT_EQ(Read("p_files/two.css"),
              "@import \"main.css\";\n"
              ".b{background:url(data:image/png;base64,AA==)}\n"
              ".c{fill:url(#g)}\n"
              ".d{background:url(http://other/missing.png)}\n"
              ".e{background:url(gone.png)}\n"
              ".f{background:url(\"sprite.svg#icon\")}\n");
    EXPECT_EQ(Read("p_files/bg.png"), "bg bytes");
    EXPECT_EQ(Read("p_files/f.woff2"), "font bytes");
    // Nothing is shown to the user, even though two references could not be stored.
    EXPECT_TRUE(ui_.shown.empty());
}

// CRLF line endings survive. A reference in the page's own <style> becomes "p_files/…", while one
// inside the stored s.css becomes just "c.png", since both files share the folder. The &quot;
// quoting in the attribute is kept.
TEST_F(StyleCaptureTest, RewritesTheStyleWrittenInThePage) {
    cache_.contents = {
        {"http://host/dir/img/a.png", "a"},
        {"http://host/dir/img/b.png", "b"},
        {"http://host/dir/s.css", ".s{background:url(img/c.png)}"},
        {"http://host/dir/img/c.png", "c"},
    };
    const std::string page_file =
        Save(Page("<html><head><style>\r\n@import \"s.css\";\r\nbody{background:url(img/a.png)}\r\n"
                  "</style></head>\r\n<body style=\"background:url(&quot;img/b.png&quot;)\">\r\n"
                  "<p>style=\"background:url(img/no.png)\"</p>\r\n"
                  "<!-- <div style=\"background:url(img/no.png)\"> -->\r\n</body></html>"),
             false, "p");

    ASSERT_EQ(page_file, "p.htm");
    EXPECT_EQ(Read("p.htm"),
              "<html><head><style>\r\n@import \"p_files/s.css\";\r\n"
              "body{background:url(\"p_files/a.png\")}\r\n"
              "</style></head>\r\n<body style=\"background:url(&quot;p_files/b.png&quot;)\">\r\n"
              "<p>style=\"background:url(img/no.png)\"</p>\r\n"
              "<!-- <div style=\"background:url(img/no.png)\"> -->\r\n</body></html>");
    EXPECT_EQ(Read("p_files/s.css"), ".s{background:url(\"c.png\")}");
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"a.png", "b.png", "c.png", "s.css"}));
    // The style= text in the paragraph and in the HTML comment is not real style, so no.png must
    // never even be looked up.
    for (const std::string& url : cache_.lookups) {
        EXPECT_EQ(url.find("no.png"), std::string::npos) << url;
    }
}

// With downloads off, the sheets and their imports are still stored, but their text is unchanged.
// The style attribute's picture is left alone, and the downloader is never called.
TEST_F(StyleCaptureTest, WithoutDownloadsPicturesStayAsWrittenAndSheetsComeFromTheBrowser) {
    cache_.contents = {
        {"http://host/dir/main.css", "@import \"more.css\";\na{b:url(a.png)}"},
        {"http://host/dir/more.css", "a{b:url(/b.png)}"},
        {"http://host/dir/a.png", "a"},
    };
    Save(Page("<html><head><link rel=\"stylesheet\" href=\"main.css\"></head>"
              "<body style=\"b:url(c.png)\">x</body></html>"),
         /*no_download=*/true, "p");

    EXPECT_EQ(Read("p_files/main.css"), "@import \"more.css\";\na{b:url(a.png)}");
    EXPECT_EQ(Read("p_files/more.css"), "a{b:url(/b.png)}");
    EXPECT_EQ(Read("p.htm"),
              "<html><head><link rel=\"stylesheet\" href=\"p_files/main.css\"></head>"
              "<body style=\"b:url(c.png)\">x</body></html>");
    EXPECT_TRUE(downloader_.calls.empty());
}

TEST_F(StyleCaptureTest, ImportsAreFollowedToALimitedDepth) {
    // A chain of sheets, each importing the next, three longer than the depth limit allows.
    const int sheets = StyleSheets::kMaxImportDepth + 3;
    for (int i = 0; i < sheets; ++i) {
        cache_.contents["http://host/dir/c" + std::to_string(i) + ".css"] =
            "@import \"c" + std::to_string(i + 1) + ".css\";";
    }
    Save(Page("<html><head><link rel=\"stylesheet\" href=\"c0.css\"></head></html>"), false, "p");

    // The linked sheet and kMaxImportDepth levels of imports below it.
    const int last = StyleSheets::kMaxImportDepth;
    for (int i = 0; i < last; ++i) {
        EXPECT_EQ(Read("p_files/c" + std::to_string(i) + ".css"),
                  "@import \"c" + std::to_string(i + 1) + ".css\";");
    }
    // With a limit of D, sheets c0 to cD are stored. cD still says it imports cD+1, but cD+1 is
    // never stored.
    EXPECT_EQ(Read("p_files/c" + std::to_string(last) + ".css"),
              "@import \"c" + std::to_string(last + 1) + ".css\";");
    EXPECT_FALSE(Exists("p_files/c" + std::to_string(last + 1) + ".css"));
}

// The page as the classic rules write it: no reference inside style is touched.
TEST_F(StyleCaptureTest, WithoutModernPartsTheStyleStaysAsWritten) {
    const std::string css = "@import \"more.css\";\na{b:url(a.png)}";
    cache_.contents = {
        {"http://host/dir/main.css", css},
        {"http://host/dir/more.css", "x{}"},
        {"http://host/dir/a.png", "a"},
    };
    const std::string html =
        "<html><head><link rel=\"stylesheet\" href=\"main.css\"><style>a{b:url(a.png)}</style>"
        "</head><body style=\"b:url(a.png)\">x</body></html>";
    // With modern_parts off, only the linked sheet is stored and its href rewritten. Its @import,
    // the <style> element and the style attribute stay as written, so neither more.css nor a.png
    // is stored.
    services_.modern_parts = false;
    Save(Page(html), false, "p");

    EXPECT_EQ(Read("p_files/main.css"), css);
    EXPECT_EQ(StoredNames(), std::vector<std::string>{"main.css"});
    EXPECT_EQ(Read("p.htm"),
              "<html><head><link rel=\"stylesheet\" href=\"p_files/main.css\"><style>a{b:url(a."
              "png)}</style></head><body style=\"b:url(a.png)\">x</body></html>");
}

// A page whose style refers to nothing is saved byte for byte the same either way.
TEST_F(StyleCaptureTest, APageWithoutStyleReferencesIsTheSameEitherWay) {
    // Every "url(x.png)" here is only a CSS comment, a CSS string, page text, textarea content or
    // script text, so neither mode has a reference to act on.
    cache_.contents = {{"http://host/dir/main.css", "a{color:red} /* url(x.png) */"}};
    const std::string html =
        "<!-- x --><html><head><link rel=\"stylesheet\" href=\"main.css\">\r\n<style>\r\n"
        "a{color:blue;content:\"url(x.png)\"}\r\n</style></head>\r\n"
        "<body style=\"color:green\">\r\n<p>url(x.png)</p><textarea>\r\n<style>\r\n"
        "</textarea><script>var s = \"<style>\";</script>\r\n</body></html>";
    std::map<bool, std::pair<std::string, std::string>> saved;
    for (const bool modern : {false, true}) {
        services_.modern_parts = modern;
        Save(Page(html), false, "p");
        saved[modern] = {Read("p.htm"), Read("p_files/main.css")};
        // Removing the page file means each pass starts without the page the other pass saved.
        std::filesystem::remove(work_.path() / "p.htm");
    }
    // The saved page and the stored sheet must match byte for byte between the two modes, and no
    // download may happen in either.
    EXPECT_EQ(saved[true], saved[false]);
    EXPECT_TRUE(downloader_.calls.empty());
}

}  // namespace
