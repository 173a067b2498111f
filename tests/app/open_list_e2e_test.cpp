// `kestrune --open URL...` and `--open-list FILE` archiving pages of loopback servers with one
// headless Chromium of the program's own, several pages at once (--jobs).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/file_bytes.h"
#include "testsupport/loopback_http_server.h"
#include "testsupport/marked_png.h"
#include "testsupport/scoped_temp_dir.h"
#include "testsupport/zip_readers.h"

namespace fs = std::filesystem;

namespace {

// Serves `count` small pages "/NAME-i.html" titled "NAME page i", each with a picture of its own.
std::vector<std::string> ServePages(LoopbackHttpServer& server, const std::string& name,
                                    int count) {
    // Each picture is served at the stem's own .png path and is built by MarkedPng from that stem,
    // so every page refers only to its own picture.
    std::vector<std::string> urls;
    for (int i = 1; i <= count; ++i) {
        const std::string stem = "/" + name + "-" + std::to_string(i);
        server.Serve(stem + ".png", {.body = MarkedPng(stem),
                                     .headers = "Content-Type: image/png\r\n"
                                                "Cache-Control: max-age=3600\r\n"});
        server.Serve(
            stem + ".html",
            {.body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + name +
                     " page " + std::to_string(i) + "</title></head>\n<body><p>Page " +
                     std::to_string(i) + "</p><img src=\"" + stem + ".png\"></body></html>\n"});
        // URLs come back in serving order, 1 to count, and the tests write them into lists in that
        // order.
        urls.push_back(server.Url(stem + ".html"));
    }
    return urls;
}

void WriteText(const fs::path& path, const std::string& text) {
    // Binary mode lets the \r\n and \n in the list texts reach the file unchanged.
    std::ofstream file(path, std::ios::binary);
    file << text;
}

// An archive folder with the subfolder TOPIC; the runs archive into its permanent archive.
struct ArchiveFolder {
    // TOPIC is made up front because every run is given --subfolder TOPIC.
    ArchiveFolder() { fs::create_directories(temp.path() / "TOPIC"); }
    std::vector<std::string> Options() const {
        // Archive and ContentsFile below expect the permanent archive under TOPIC as TOPIC_.ZIP,
        // with TOPIC_Contents.txt beside it.
        return {"--folder", temp.path().string(), "--subfolder", "TOPIC", "--period", "permanent"};
    }
    std::string Archive() const { return (temp.path() / "TOPIC" / "TOPIC_.ZIP").string(); }
    fs::path ContentsFile() const { return temp.path() / "TOPIC" / "TOPIC_Contents.txt"; }
    // The contents file's entries, one a line, without the blank lines between them.
    std::vector<std::string> ContentsLines() const {
        std::vector<std::string> lines;
        const std::string text = ReadFileBytes(ContentsFile());
        // Splits on CRLF only and drops the empty pieces between two CRLFs. A last piece without
        // CRLF is still kept: end becomes text.size(), and start then passes it, which ends the
        // loop. For example, "a\r\n\r\nb" gives a and b.
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find("\r\n", start);
            if (end == std::string::npos) end = text.size();
            if (end > start) lines.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }
    ScopedTempDir temp;
};

std::vector<std::string> Command(const std::vector<std::string>& arguments,
                                 const ArchiveFolder& folder) {
    // Program path first, then the test's own arguments, then the folder options last.
    std::vector<std::string> command = {KESTRUNE_PROGRAM};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const std::vector<std::string> options = folder.Options();
    command.insert(command.end(), options.begin(), options.end());
    return command;
}

// `names` with the number that each page's names carry from the thread that saved it ("_a01234")
// made "_a#": one run gives its pages other numbers than another.
std::vector<std::string> WithoutThreadNumbers(std::vector<std::string> names) {
    const auto digits = [](std::string_view text) {
        // True for empty text as well; the only caller passes exactly five characters.
        return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    for (std::string& name : names) {
        // Every underscore is tried in turn, since a name may hold several.
        for (std::size_t at = name.find('_'); at != std::string::npos;
             at = name.find('_', at + 1)) {
            const std::string_view rest = std::string_view(name).substr(at);
            // A match needs seven characters: the underscore, a lower-case letter and five digits,
            // as in _a01234.
            if (rest.size() < 7 || rest[1] < 'a' || rest[1] > 'z' || !digits(rest.substr(2, 5))) {
                continue;
            }
            // Only a run followed by .htm or _files is masked, so "_a01234.htm" becomes "_a#.htm";
            // the search then goes on from at + 1 in the shortened name.
            if (rest.substr(7).starts_with(".htm") || rest.substr(7).starts_with("_files")) {
                name.replace(at + 2, 5, "#");
            }
        }
    }
    return names;
}

std::size_t Count(const std::vector<std::string>& lines, const std::string& part) {
    // Counts lines that contain part anywhere, so ".htm" also matches ".html".
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
        return l.find(part) != std::string::npos;
    }));
}

TEST(OpenListE2eTest, ReportsTheFailingPagesOfAListAndSavesTheRest) {
    LoopbackHttpServer server;
    const std::vector<std::string> good = ServePages(server, "good", 3);
    const std::string missing = server.Url("/missing.html");  // answered 404
    const RefusingLoopbackPort refusing;
    const std::string unreachable =
        "http://127.0.0.1:" + std::to_string(refusing.port()) + "/page.html";
    ScopedTempDir lists;
    const fs::path list = lists.path() / "pages.txt";
    // The list mixes a # line, a blank line, padding with spaces and a tab, a CRLF ending, a 404
    // page, a refused port and an ftp URL. The expected "3 saved, 3 failed" means the blanks and #
    // lines are skipped and the last three are counted as failures.
    WriteText(list, "# pages to keep\n\n  " + good[0] + "  \n" + missing + "\n" + good[1] +
                        "\r\n\t" + unreachable + "\nftp://127.0.0.1/file\n   # done\n" + good[2] +
                        "\n");
    ArchiveFolder folder;

    const ProcessResult run =
        RunProcess(Command({"--open-list", list.string(), "--jobs", "2"}, folder));

    // Exit code 1 when any entry fails, even though the other pages are still saved.
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_NE(run.output.find("3 saved, 3 failed\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("failed: " + missing + ": could not be loaded: "), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("404"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("failed: " + unreachable + ": could not be loaded: "),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("failed: ftp://127.0.0.1/file: not a URL: "), std::string::npos)
        << run.output;
    for (const std::string& url : good) {
        EXPECT_NE(run.output.find("saved: " + url + " as "), std::string::npos) << run.output;
    }
    // The summary keeps the order of the list.
    EXPECT_LT(run.output.find("saved: " + good[0]), run.output.find("failed: " + missing));
    EXPECT_LT(run.output.find("failed: " + unreachable), run.output.find("saved: " + good[2]));

    const ReaderVerdict verdict = CheckWithReaders(folder.Archive());
    ASSERT_TRUE(verdict.ok) << verdict.failures;
    const std::vector<std::string> names = EntryNames(verdict.entries);
    // Three pages were saved, each bringing one .htm entry and one .png entry.
    EXPECT_EQ(Count(names, ".htm"), 3u) << testing::PrintToString(names);
    EXPECT_EQ(Count(names, ".png"), 3u) << testing::PrintToString(names);
    const std::vector<std::string> contents = folder.ContentsLines();
    ASSERT_EQ(contents.size(), 3u) << testing::PrintToString(contents);
    // Contents lines keep list order: page i's title, three blanks, then its URL.
    for (std::size_t i = 0; i < good.size(); ++i) {
        EXPECT_NE(contents[i].find("good page " + std::to_string(i + 1) + "   " + good[i]),
                  std::string::npos)
            << contents[i];
    }
}

TEST(OpenListE2eTest, PagesLoadedThreeAtOnceGiveTheArchiveOfOneAtATime) {
    LoopbackHttpServer server;
    const std::vector<std::string> urls = ServePages(server, "same", 6);
    ScopedTempDir lists;
    const fs::path list = lists.path() / "pages.txt";
    std::string text;
    for (const std::string& url : urls) text += url + "\n";
    WriteText(list, text);
    ArchiveFolder one_at_a_time;
    ArchiveFolder three_at_once;

    // The same six pages are saved twice, from a list with --jobs 1 and from --open with --jobs 3.
    // The comparisons below require that saving pages in parallel changes neither the entry names
    // nor the contents lines, apart from the masked thread numbers.
    const ProcessResult first =
        RunProcess(Command({"--open-list", list.string(), "--jobs", "1"}, one_at_a_time));
    std::vector<std::string> open = {"--jobs", "3", "--open"};
    open.insert(open.end(), urls.begin(), urls.end());
    const ProcessResult second = RunProcess(Command(open, three_at_once));

    ASSERT_EQ(first.exit_code, 0) << first.output;
    ASSERT_EQ(second.exit_code, 0) << second.output;
    EXPECT_NE(second.output.find("6 saved, 0 failed\n"), std::string::npos) << second.output;
    const ReaderVerdict one = CheckWithReaders(one_at_a_time.Archive());
    const ReaderVerdict three = CheckWithReaders(three_at_once.Archive());
    ASSERT_TRUE(one.ok) << one.failures;
    ASSERT_TRUE(three.ok) << three.failures;
    EXPECT_EQ(Count(EntryNames(one.entries), ".htm"), 6u);
    // Thread numbers differ between runs, so they are masked before comparing.
    EXPECT_EQ(WithoutThreadNumbers(EntryNames(three.entries)),
              WithoutThreadNumbers(EntryNames(one.entries)));
    EXPECT_EQ(WithoutThreadNumbers(three_at_once.ContentsLines()),
              WithoutThreadNumbers(one_at_a_time.ContentsLines()));
    EXPECT_EQ(one_at_a_time.ContentsLines().size(), 6u);
}

TEST(OpenListE2eTest, TwoRunsIntoOneArchiveAtOnceLoseNothing) {
    LoopbackHttpServer server;
    ScopedTempDir lists;
    std::vector<std::vector<std::string>> urls;
    std::vector<fs::path> list_files;
    for (const std::string name : {"first", "second"}) {
        urls.push_back(ServePages(server, name, 4));
        std::string text;
        for (const std::string& url : urls.back()) text += url + "\n";
        list_files.push_back(lists.path() / (name + ".txt"));
        WriteText(list_files.back(), text);
    }
    ArchiveFolder folder;

    std::vector<int> runs;
    for (const fs::path& list : list_files) {
        // Both runs are started before either is waited on, so they write into the same archive at
        // once; ASSERT_GT checks that each start gave a positive id.
        runs.push_back(
            StartProcess(Command({"--open-list", list.string(), "--jobs", "2"}, folder)));
        ASSERT_GT(runs.back(), 0);
    }
    for (const int run : runs) EXPECT_EQ(WaitForProcess(run), 0);

    const ReaderVerdict verdict = CheckWithReaders(folder.Archive());
    ASSERT_TRUE(verdict.ok) << verdict.failures;
    const std::vector<std::string> names = EntryNames(verdict.entries);
    // Four pages per run, eight in all, each with its own .htm and .png entry.
    EXPECT_EQ(Count(names, ".htm"), 8u) << testing::PrintToString(names);
    EXPECT_EQ(Count(names, ".png"), 8u) << testing::PrintToString(names);
    const std::vector<std::string> contents = folder.ContentsLines();
    EXPECT_EQ(contents.size(), 8u) << testing::PrintToString(contents);
    for (std::size_t run = 0; run < urls.size(); ++run) {
        for (const std::string& url : urls[run]) {
            // The three blanks tie the match to the URL field of a contents line; exactly one line
            // per URL shows that neither run lost or repeated the other's pages.
            EXPECT_EQ(Count(contents, "   " + url), 1u) << url;
        }
    }
}

TEST(OpenListE2eTest, AListThatCannotBeReadArchivesNothing) {
    struct Case {
        const char* what;
        std::string list_text;  // written unless empty
        const char* list_name;
        std::string message_part;
    };
    ScopedTempDir lists;
    // A folder named folder.txt sits where the "a folder" case expects a list file.
    fs::create_directories(lists.path() / "folder.txt");
    const Case cases[] = {
        {"missing", "", "missing.txt", "Could not read the list of URLs "},
        {"a folder", "", "folder.txt", ": it is a folder. Nothing was archived."},
        {"no URL in it", "# nothing yet\n\n   \n", "empty.txt", "names no page to archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path list = lists.path() / c.list_name;
        // An empty list_text writes nothing, so missing.txt stays absent and folder.txt stays a
        // folder.
        if (!c.list_text.empty()) WriteText(list, c.list_text);
        ArchiveFolder folder;

        const ProcessResult run = RunProcess(Command({"--open-list", list.string()}, folder));

        EXPECT_EQ(run.exit_code, 1) << run.output;
        EXPECT_NE(run.output.find(c.message_part), std::string::npos) << run.output;
        // Each failing list must leave behind neither an archive nor a contents file.
        EXPECT_FALSE(fs::exists(folder.Archive()));
        EXPECT_FALSE(fs::exists(folder.ContentsFile()));
    }
}

}  // namespace
