#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Mode = CommandLine::Mode;
using Arguments = std::vector<std::string>;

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
    CommandLine batch_everything = Line(Mode::kBatch);
    batch_everything.devtools_url = "http://127.0.0.1:9333";
    batch_everything.target = "news.example";
    batch_everything.folder = "/srv/archive";
    batch_everything.subfolder = "PAPERS";
    batch_everything.period = ArchivePeriod::kPermanent;
    CommandLine from_environment = Line(Mode::kBatch);
    from_environment.devtools_url = "http://127.0.0.1:9444";
    CommandLine open = Line(Mode::kOpen);
    open.open_url = "https://example.org/";
    open.period = ArchivePeriod::kMonthly;
    CommandLine dialog_for_target = Line(Mode::kDialog);
    dialog_for_target.target = "T1";
    CommandLine later_wins = Line(Mode::kBatch);
    later_wins.period = ArchivePeriod::kAnnual;
    CommandLine dialog_limited = Line(Mode::kDialog);
    dialog_limited.time_limit = std::chrono::seconds(45);
    CommandLine batch_limited = Line(Mode::kBatch);
    batch_limited.time_limit = std::chrono::seconds(86400);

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
        {{"--time-limit", "45"}, "", dialog_limited},
        {{"--batch", "--time-limit=86400"}, "", batch_limited},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Result<CommandLine> parsed = ParseCommandLine(c.arguments, c.environment);
        ASSERT_TRUE(parsed.ok()) << parsed.status().message();
        EXPECT_TRUE(parsed.value() == c.expected) << parsed.value().devtools_url;
    }
}

TEST(ParseCommandLineTest, RefusesWhatItCannotDoWithAMessage) {
    struct Case {
        Arguments arguments;
        std::string message_part;
    };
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
        {{"--time-limit", "0"}, "--time-limit takes a whole number of seconds from 1 to 86400"},
        {{"--time-limit", "86401"}, "--time-limit takes a whole number"},
        {{"--time-limit=-5"}, "--time-limit takes a whole number"},
        {{"--time-limit", "2m"}, "not \"2m\""},
        {{"--time-limit", "99999999999999999999"}, "--time-limit takes a whole number"},
        {{"--time-limit"}, "--time-limit needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Result<CommandLine> parsed = ParseCommandLine(c.arguments, "");
        ASSERT_FALSE(parsed.ok());
        EXPECT_NE(parsed.status().message().find(c.message_part), std::string::npos)
            << parsed.status().message();
    }
}

}  // namespace
