/*
 * Checks ParseCommandLine against tables of argument lists, each with an optional DevTools address
 * standing for the environment variable, and either the CommandLine it must give or a part of the
 * message it must refuse with. One shared CurlUrlParser is passed to every call and decides which
 * --open and --devtools values name a host. Refusals are matched by a substring of the status
 * message, so the wording around that part can change without breaking a case. UrlListLines is
 * tested on its own for splitting a page list into URLs. The last test walks OptionsHelp line by
 * line, so the help text and the options the parser takes must agree.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/curl/curl_url_parser.h"

namespace {

using Mode = CommandLine::Mode;
using Arguments = std::vector<std::string>;

// A single parser serves every case; ParseCommandLine only reads through the reference it is
// given.
const CurlUrlParser kUrlParser;

// Every field keeps its default except the mode, so an expectation lists only what its arguments
// change, and the == comparison below then also proves that nothing else was set.
CommandLine Line(Mode mode) {
    CommandLine line;
    line.mode = mode;
    return line;
}

TEST(ParseCommandLineTest, ReadsWhatTheRunIsAskedToDo) {
    struct Case {
        Arguments arguments;
        std::string environment;  // $KESTRUNE_DEVTOOLS
        CommandLine expected;
    };
    // Expectations that set more than the mode are built here and named in the table;
    // batch_everything serves both the space-separated and the "=" spelling of the same options.
    CommandLine batch_everything = Line(Mode::kBatch);
    batch_everything.devtools_url = "http://127.0.0.1:9333";
    batch_everything.target = "news.example";
    batch_everything.folder = "/srv/archive";
    batch_everything.subfolder = "PAPERS";
    batch_everything.period = ArchivePeriod::kPermanent;
    // With no --devtools the environment address is taken. The third batch case also passes 9444
    // from the environment but expects batch_everything's 9333, so an address given as an argument
    // wins.
    CommandLine from_environment = Line(Mode::kBatch);
    from_environment.devtools_url = "http://127.0.0.1:9444";
    CommandLine open = Line(Mode::kOpen);
    open.open_urls = {"https://example.org/"};
    open.period = ArchivePeriod::kMonthly;
    CommandLine dialog_for_target = Line(Mode::kDialog);
    dialog_for_target.target = "T1";
    // From "--period daily --batch --period annual": a repeated option keeps its last value, and
    // an option may come before the mode it belongs to.
    CommandLine later_wins = Line(Mode::kBatch);
    later_wins.period = ArchivePeriod::kAnnual;
    CommandLine repair = Line(Mode::kRepair);
    repair.repair_folder = "Daily archive";
    CommandLine dialog_limited = Line(Mode::kDialog);
    dialog_limited.time_limit = std::chrono::seconds(45);
    // 86400 is the top of the range that --time-limit accepts (1 to 86400, as the refusals below
    // show), so it is taken.
    CommandLine batch_limited = Line(Mode::kBatch);
    batch_limited.time_limit = std::chrono::seconds(86400);
    CommandLine batch_notified = Line(Mode::kBatch);
    batch_notified.notify = true;
    // --classic alone keeps the dialog mode. Giving it twice is expected to yield the same
    // batch_classic, so it is a flag and not a count.
    CommandLine dialog_classic = Line(Mode::kDialog);
    dialog_classic.classic = true;
    CommandLine batch_classic = Line(Mode::kBatch);
    batch_classic.classic = true;
    CommandLine open_classic = Line(Mode::kOpen);
    open_classic.open_urls = {"https://example.org/"};
    open_classic.classic = true;
    CommandLine batch_timings = Line(Mode::kBatch);
    batch_timings.timings = true;
    CommandLine open_timings = Line(Mode::kOpen);
    open_timings.open_urls = {"https://example.org/"};
    open_timings.timings = true;
    CommandLine rebuild = Line(Mode::kIndexRebuild);
    // Folder names before and after --rebuild are both collected, in the order given.
    CommandLine rebuild_folders = Line(Mode::kIndexRebuild);
    rebuild_folders.index_folders = {"Daily archive", "/srv/old"};

    // No arguments give the dialog mode. --help wins even after an unknown --bogus, so help is
    // found before unknown options are refused. "--batch --open" gives the open mode. "chromium"
    // in the environment is no address, yet index ignores it because index never uses a DevTools
    // address.
    const Case cases[] = {
        {{}, "", Line(Mode::kDialog)},
        {{"--batch"}, "", Line(Mode::kBatch)},
        {{"--help"}, "", Line(Mode::kHelp)},
        {{"-h"}, "", Line(Mode::kHelp)},
        {{"--batch", "--bogus", "--help"}, "", Line(Mode::kHelp)},
        {{"--version"}, "", Line(Mode::kVersion)},
        {{"--batch", "--devtools", "http://127.0.0.1:9333", "--target=news.example", "--folder",
          "/srv/archive", "--subfolder", "PAPERS", "--period", "permanent"},
         "",
         batch_everything},
        {{"--batch"}, "http://127.0.0.1:9444", from_environment},
        {{"--batch", "--devtools=http://127.0.0.1:9333", "--target", "news.example",
          "--folder=/srv/archive", "--subfolder=PAPERS", "--period=permanent"},
         "http://127.0.0.1:9444",
         batch_everything},
        {{"--open", "https://example.org/", "--period", "monthly"}, "", open},
        {{"--batch", "--open", "https://example.org/", "--period", "monthly"}, "", open},
        {{"--target", "T1"}, "", dialog_for_target},
        {{"--period", "daily", "--batch", "--period", "annual"}, "", later_wins},
        {{"--repair", "Daily archive"}, "", repair},
        {{"--repair=Daily archive"}, "", repair},
        {{"--time-limit", "45"}, "", dialog_limited},
        {{"--batch", "--time-limit=86400"}, "", batch_limited},
        {{"--notify", "--batch"}, "", batch_notified},
        {{"--classic"}, "", dialog_classic},
        {{"--classic", "--batch"}, "", batch_classic},
        {{"--batch", "--classic", "--classic"}, "", batch_classic},
        {{"--open", "example.org/", "--classic"}, "", open_classic},
        {{"--batch", "--timings"}, "", batch_timings},
        {{"--timings", "--open", "example.org/"}, "", open_timings},
        {{"index", "--rebuild"}, "", rebuild},
        {{"index", "Daily archive", "--rebuild", "/srv/old"}, "", rebuild_folders},
        {{"index", "--rebuild"}, "chromium", rebuild},
    };
    for (const Case& c : cases) {
        // The argument list is printed with any failure, so the failing row of the table can be
        // found.
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Result<CommandLine> parsed = ParseCommandLine(c.arguments, c.environment, kUrlParser);
        // ASSERT stops the test at the first refusal, because value() would not be valid
        // afterwards.
        ASSERT_TRUE(parsed.ok()) << parsed.status().message();
        // The whole CommandLine is compared with its ==, and only devtools_url is printed on a
        // mismatch.
        EXPECT_TRUE(parsed.value() == c.expected) << parsed.value().devtools_url;
    }
}

TEST(ParseCommandLineTest, TakesAnAddressWithoutSchemeAsHostAndPort) {
    struct Case {
        Arguments arguments;
        std::string environment;  // $KESTRUNE_DEVTOOLS
        std::string devtools_url;
    };
    const Case cases[] = {
        {{"--batch", "--devtools", "127.0.0.1:9333"}, "", "http://127.0.0.1:9333"},
        {{"--devtools=localhost:9222"}, "", "http://localhost:9222"},
        {{"--batch", "--devtools", "[::1]:9222"}, "", "http://[::1]:9222"},
        {{"--batch", "--devtools", "http://127.0.0.1:9333/"}, "", "http://127.0.0.1:9333/"},
        {{"--batch"}, "127.0.0.1:9444", "http://127.0.0.1:9444"},
        {{"--batch", "--devtools", "127.0.0.1:9333"}, "not an address", "http://127.0.0.1:9333"},
    };
    for (const Case& c : cases) {
        // The environment value is traced as well, because some cases differ only in it.
        SCOPED_TRACE(testing::PrintToString(c.arguments) + " " + c.environment);
        const Result<CommandLine> parsed = ParseCommandLine(c.arguments, c.environment, kUrlParser);
        ASSERT_TRUE(parsed.ok()) << parsed.status().message();
        EXPECT_EQ(parsed.value().devtools_url, c.devtools_url);
    }
}

TEST(ParseCommandLineTest, OpensAUrlOrAHostNameAsHttps) {
    struct Case {
        std::string value;
        std::string url;  // empty: refused
        std::string message_part;
    };
    // This is the end of the refusal message. For "not-a-url" the quoted value comes before it.
    const std::string not_a_url = "is not a URL: --open takes one such as https://example.org/page";
    const Case cases[] = {
        {"https://example.org/", "https://example.org/", ""},
        {"HTTP://127.0.0.1:8080/a?b#c", "HTTP://127.0.0.1:8080/a?b#c", ""},
        {"http://user@x/", "http://user@x/", ""},
        {"file:///tmp/page.htm", "file:///tmp/page.htm", ""},
        {"www.example.org", "https://www.example.org", ""},
        {"www.example.org:8443/news?day=1", "https://www.example.org:8443/news?day=1", ""},
        {"localhost:8080/page.htm", "https://localhost:8080/page.htm", ""},
        {"127.0.0.1", "https://127.0.0.1", ""},
        {"[::1]:8080/page", "https://[::1]:8080/page", ""},
        // The parser reads the host and port alone: a long path is no reason to refuse a page.
        {"https://example.org/" + std::string(300, 'a') + "?q",
         "https://example.org/" + std::string(300, 'a') + "?q", ""},
        {"http://127.0.0.1:99999/", "", "names no host"},
        {"https://exa<mple.org/", "", "names no host"},
        {"not-a-url", "", "\"not-a-url\" " + not_a_url},
        {"example", "", not_a_url},
        {"about:blank", "", not_a_url},
        {"mailto:someone@example.org", "", not_a_url},
        // The URL parser decides what names a host; the browser then finds none there.
        {"www..example.org", "https://www..example.org", ""},
        {"/home/someone/page.htm", "", not_a_url},
        {"www.example.org:port", "", not_a_url},
        {"ftp://example.org/file", "", "--open archives http, https and file URLs"},
        {"javascript://alert(1)", "", "--open archives http, https and file URLs"},
        {"https://", "", "names no host"},
        {"http:///path", "", "names no host"},
        {"https://exa mple.org/", "", "without spaces"},
        {"www.example.org/a\nb", "", "without spaces"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Each value is the only one after --open, so exactly one URL is expected in the open
        // mode.
        const Result<CommandLine> parsed = ParseCommandLine({"--open", c.value}, "", kUrlParser);
        if (c.url.empty()) {
            // The message is streamed only when the assertion fails, that is when parsed holds a
            // value, so value() is valid there.
            ASSERT_FALSE(parsed.ok()) << parsed.value().open_urls.size();
            EXPECT_NE(parsed.status().message().find(c.message_part), std::string::npos)
                << parsed.status().message();
        } else {
            ASSERT_TRUE(parsed.ok()) << parsed.status().message();
            EXPECT_EQ(parsed.value().mode, Mode::kOpen);
            EXPECT_EQ(parsed.value().open_urls, std::vector<std::string>{c.url});
        }
    }
}

TEST(ParseCommandLineTest, RefusesWhatItCannotDoWithAMessage) {
    struct Case {
        Arguments arguments;
        std::string message_part;
    };
    // Options of --batch and --open are refused without either. --open refuses --target and
    // --devtools. --devtools needs http (no ws or https), a host and a numeric port. --time-limit
    // must be whole seconds from 1 to 86400, and an overflowing number is refused, not wrapped.
    // "index" is read as the subcommand only when it comes first, and it has options of its own.
    const Case cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"page.htm"}, "unexpected argument \"page.htm\""},
        {{"--batch", "--folder"}, "--folder needs a value"},
        {{"--batch", "--subfolder="}, "--subfolder needs a value that is not empty"},
        {{"--batch", "--period", "weekly"}, "unknown period \"weekly\""},
        {{"--batch", "--period", "Daily"}, "unknown period \"Daily\""},
        {{"--batch=yes"}, "--batch takes no value"},
        {{"--folder", "/srv"}, "are for --batch and --open"},
        {{"--period", "daily"}, "are for --batch and --open"},
        {{"--open", "http://x/", "--target", "T1"}, "--open archives the page in a browser of"},
        {{"--open", "http://x/", "--devtools", "http://127.0.0.1:1"}, "--open archives"},
        {{"--batch", "--devtools", "127.0.0.1:port"},
         "--devtools \"127.0.0.1:port\" is not a DevTools address: give one such as "
         "http://127.0.0.1:9222 or 127.0.0.1:9222"},
        {{"--devtools", "ws://127.0.0.1:9222"}, "is not a DevTools address"},
        {{"--devtools", "https://127.0.0.1:9222"}, "is not a DevTools address"},
        {{"--devtools", ":9222"}, "is not a DevTools address"},
        {{"--devtools", "127.0.0.1"}, "is not a DevTools address"},
        {{"--repair"}, "--repair needs a value"},
        {{"--repair", "/srv", "--batch"}, "--repair checks a folder of archives"},
        {{"--open", "http://x/", "--repair", "/srv"}, "--repair checks a folder of archives"},
        {{"--repair", "/srv", "--period", "daily"}, "--repair checks a folder of archives"},
        {{"--time-limit", "0"}, "--time-limit takes a whole number of seconds from 1 to 86400"},
        {{"--time-limit", "86401"}, "--time-limit takes a whole number"},
        {{"--time-limit=-5"}, "--time-limit takes a whole number"},
        {{"--time-limit", "2m"}, "not \"2m\""},
        {{"--time-limit", "99999999999999999999"}, "--time-limit takes a whole number"},
        {{"--time-limit"}, "--time-limit needs a value"},
        {{"--batch", "--notify=yes"}, "--notify takes no value"},
        {{"--repair", "/srv", "--notify"}, "--repair checks a folder of archives"},
        {{"--batch", "--classic=yes"}, "--classic takes no value"},
        {{"--batch", "--timings=yes"}, "--timings takes no value"},
        {{"--timings"}, "--timings is for --batch and --open"},
        {{"--timings", "--repair", "/srv"}, "--timings is for --batch and --open"},
        {{"--classic", "--repair", "/srv"}, "--repair checks a folder of archives"},
        {{"index", "--rebuild", "--classic"}, "unknown option --classic of kestrune index"},
        {{"--modern"}, "unknown option --modern"},
        {{"index"}, "kestrune index needs --rebuild"},
        {{"index", "/srv"}, "kestrune index needs --rebuild"},
        {{"index", "--rebuild", "--batch"}, "unknown option --batch of kestrune index"},
        {{"--batch", "index"}, "unexpected argument \"index\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Result<CommandLine> parsed = ParseCommandLine(c.arguments, "", kUrlParser);
        ASSERT_FALSE(parsed.ok());
        EXPECT_NE(parsed.status().message().find(c.message_part), std::string::npos)
            << parsed.status().message();
    }
    // A DevTools address from the environment is checked when it is used.
    for (const Arguments& arguments : {Arguments{"--batch"}, Arguments{}}) {
        // The batch mode and the dialog mode (no arguments) both use the DevTools address, so
        // "chromium" refuses them both and the message quotes the variable and the value.
        const Result<CommandLine> parsed = ParseCommandLine(arguments, "chromium", kUrlParser);
        ASSERT_FALSE(parsed.ok());
        EXPECT_NE(parsed.status().message().find("$KESTRUNE_DEVTOOLS \"chromium\" is not a "),
                  std::string::npos)
            << parsed.status().message();
    }
    // --open, --help and --repair never use that address, so the same bad value lets them pass.
    for (const Arguments& arguments :
         {Arguments{"--open", "x.org"}, Arguments{"--help"}, Arguments{"--repair", "/srv"}}) {
        EXPECT_TRUE(ParseCommandLine(arguments, "chromium", kUrlParser).ok());
    }
}

TEST(ParseCommandLineTest, ReadsListsOfPagesAndHowManyLoadAtOnce) {
    struct Case {
        Arguments arguments;
        std::vector<std::string> urls;  // of --open
        std::string list;               // of --open-list
        unsigned jobs;
    };
    // --open takes every following argument that is not an option as another URL, even after a
    // --period and its value, and --open may be repeated. --open-list keeps only its last value.
    // Without --jobs, jobs is kDefaultJobs.
    const Case cases[] = {
        {{"--open", "a.org", "b.org/x", "http://c/"},
         {"https://a.org", "https://b.org/x", "http://c/"},
         "",
         kDefaultJobs},
        {{"--open", "a.org", "--open=b.org", "--jobs", "3"},
         {"https://a.org", "https://b.org"},
         "",
         3},
        {{"--open", "a.org", "--period", "daily", "b.org"},
         {"https://a.org", "https://b.org"},
         "",
         kDefaultJobs},
        {{"--open-list", "pages.txt"}, {}, "pages.txt", kDefaultJobs},
        {{"--jobs=1", "--open-list=pages.txt", "--open", "a.org"},
         {"https://a.org"},
         "pages.txt",
         1},
        {{"--open-list", "a.txt", "--open-list", "b.txt", "--jobs", "32"}, {}, "b.txt", 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Result<CommandLine> parsed = ParseCommandLine(c.arguments, "", kUrlParser);
        ASSERT_TRUE(parsed.ok()) << parsed.status().message();
        EXPECT_EQ(parsed.value().mode, Mode::kOpen);
        EXPECT_EQ(parsed.value().open_urls, c.urls);
        EXPECT_EQ(parsed.value().open_list, c.list);
        // open_list is kept as a file name here; its lines are only read later through
        // UrlListLines.
        EXPECT_EQ(parsed.value().jobs, c.jobs);
    }

    struct Refused {
        Arguments arguments;
        std::string message_part;
    };
    // jobs_range is 1 to 32. For "0" the refusal also quotes the value given.
    const std::string jobs_range = "--jobs takes a whole number of pages from 1 to 32";
    // A value outside that range, a word, a negative or a fraction is refused. --jobs belongs to
    // the open modes only, each extra URL is checked like the first, and a URL before --open is an
    // unexpected argument.
    const Refused refused[] = {
        {{"--open", "a.org", "--jobs", "0"}, jobs_range + ", not \"0\""},
        {{"--open", "a.org", "--jobs", "33"}, jobs_range},
        {{"--open", "a.org", "--jobs", "four"}, jobs_range},
        {{"--open", "a.org", "--jobs=-2"}, jobs_range},
        {{"--open", "a.org", "--jobs", "2.5"}, jobs_range},
        {{"--open", "a.org", "--jobs"}, "--jobs needs a value"},
        {{"--open-list"}, "--open-list needs a value"},
        {{"--open-list="}, "--open-list needs a value that is not empty"},
        {{"--batch", "--jobs", "2"}, "--jobs is for --open and --open-list"},
        {{"--jobs", "2"}, "--jobs is for --open and --open-list"},
        {{"--open", "a.org", "not-a-url"}, "\"not-a-url\" is not a URL"},
        {{"--open", "a.org", "ftp://b.org/"}, "--open archives http, https and file URLs"},
        {{"--open-list", "pages.txt", "--target", "T1"}, "--open archives the page in a browser"},
        {{"--open-list", "pages.txt", "--repair", "/srv"}, "--repair checks a folder"},
        {{"--repair", "/srv", "--jobs", "2"}, "--repair checks a folder"},
        {{"a.org", "--open", "b.org"}, "unexpected argument \"a.org\""},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Result<CommandLine> parsed = ParseCommandLine(c.arguments, "", kUrlParser);
        // Every case here must fail; only the message part decides which refusal it was.
        ASSERT_FALSE(parsed.ok());
        EXPECT_NE(parsed.status().message().find(c.message_part), std::string::npos)
            << parsed.status().message();
    }
}

TEST(UrlListLinesTest, TakesOneUrlALineWithoutCommentsOrBlankLines) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // Spaces, tabs and "\r" around a line are trimmed. Blank lines are dropped, and so is a line
    // whose first character after spaces is "#". A "#" later in the line stays, and so does a
    // space inside it, left for the URL check.
    const Case cases[] = {
        {"", {}},
        {"a.org", {"a.org"}},
        {"a.org\nb.org\n", {"a.org", "b.org"}},
        {"  a.org \t\r\n\r\n\t\n# a comment\n   # indented comment\nb.org#x\n",
         {"a.org", "b.org#x"}},
        {"\n\n\n", {}},
        {"http://a/ b\n", {"http://a/ b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(UrlListLines(c.text), c.lines);
    }
}

TEST(ParseCommandLineTest, NamesTheBrowserToArchiveFrom) {
    struct Case {
        Arguments arguments;
        bool ok;
        std::string browser;  // when ok
    };
    // The browser name is read in any case and kept in lower case. The last --browser wins. An
    // unknown name or an empty value is refused, and so is --browser with --repair.
    const Case cases[] = {
        {{"--batch"}, true, ""},
        {{"--batch", "--browser", "firefox"}, true, "firefox"},
        {{"--browser=Chromium"}, true, "chromium"},
        {{"--open", "http://127.0.0.1/", "--browser", "FIREFOX"}, true, "firefox"},
        {{"--browser", "chromium", "--browser", "firefox"}, true, "firefox"},
        {{"--browser", "safari"}, false, ""},
        {{"--browser"}, false, ""},
        {{"--browser="}, false, ""},
        {{"--repair", "/srv", "--browser", "firefox"}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Result<CommandLine> line = ParseCommandLine(c.arguments, "", kUrlParser);
        // The message is printed when ok differs from what the case expects; with no value, ok
        // must be false.
        ASSERT_EQ(line.ok(), c.ok) << line.status().message();
        if (c.ok) {
            EXPECT_EQ(line.value().browser, c.browser);
        } else {
            EXPECT_FALSE(line.status().message().empty());
        }
    }
}

// --help and the parser read one table: every option the help names is one the parser takes,
// with a value exactly when the help shows one.
TEST(ParseCommandLineTest, TakesEveryOptionTheHelpNamesAsTheHelpWritesIt) {
    const std::string help = OptionsHelp();
    std::size_t options = 0;
    // The walk needs the help to end in "\n". On the last line find returns the final newline,
    // start becomes help.size() and the loop stops.
    for (std::size_t start = 0; start < help.size(); start = help.find('\n', start) + 1) {
        const std::string line = help.substr(start, help.find('\n', start) - start);
        // Only lines indented by two spaces and starting with a dash name options. Other help text
        // is skipped and not counted.
        if (!line.starts_with("  -")) continue;
        ++options;
        // The names and value stand in the first 21 columns after the indent.
        std::string label = line.substr(2, 21);
        // The padding after the label is cut, so a space left inside it can only separate a name
        // from its value. For example "  -h, --help" gives "-h, --help".
        label.erase(label.find_last_not_of(' ') + 1);
        // "-h, --help" names two; the long name is taken.
        const std::size_t comma = label.find(", ");
        // For "-h, --help" this takes "--help"; a line with one name keeps the whole label.
        const std::string name = comma == std::string::npos ? label : label.substr(comma + 2);
        const std::string option = name.substr(0, name.find(' '));
        // A label such as "--folder PATH" gives the option "--folder" and marks it as taking a
        // value.
        const bool takes_value = name.find(' ') != std::string::npos;
        SCOPED_TRACE(option);
        // The option alone: one that takes a value must then say that it needs one.
        const Result<CommandLine> without_value = ParseCommandLine({option}, "", kUrlParser);
        // --help and --version succeed alone. They take no value check, because they end parsing.
        if (option == "--help" || option == "--version") {
            EXPECT_TRUE(without_value.ok());
            continue;
        }
        // The same option with a value attached by "=", which one that takes no value must refuse.
        const Result<CommandLine> with_value =
            ParseCommandLine({option + "=example.org"}, "", kUrlParser);
        // Either parse may fail for other reasons, for example an option of --batch given without
        // --batch. Neither may fail as an unknown option.
        for (const Result<CommandLine>* parsed : {&without_value, &with_value}) {
            if (!parsed->ok()) {
                EXPECT_EQ(parsed->status().message().find("unknown option"), std::string::npos)
                    << parsed->status().message();
            }
        }
        if (takes_value) {
            // The exact message proves that the refusal came from the missing value.
            EXPECT_EQ(without_value.status().message(), option + " needs a value");
        } else {
            EXPECT_EQ(with_value.status().message(), option + " takes no value");
        }
    }
    // Seventeen option lines stand in the help; adding or removing one means changing this count.
    EXPECT_EQ(options, 17u);
}

}  // namespace
