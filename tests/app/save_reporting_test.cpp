// The timings of a save and the terminal's progress line, on a clock the test moves.

#include "app/save_reporting.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/printing_user_interface.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A clock that stands still until the test moves it.
struct ManualClock {
    // The clock starts at a value-initialized time point and moves only when a test adds to now.
    Clock::time_point now{};
    SteadyClock Function() {
        // The lambda captures this, so the ManualClock must outlive every object that is handed
        // this function.
        return [this] { return now; };
    }
};

TEST(SaveTimingsTest, AddsUpEachStagesTimeAndReportsTheStagesInTheirOrder) {
    ManualClock clock;
    SaveTimings timings(clock.Function());
    // Each step begins a stage and then moves the clock, so a stage's time runs until the next
    // Stage call. Passes adds up to 20 + 10 = 30 ms, fetching to 300 + 100 = 400 ms, and all steps
    // to 699 ms.
    const struct {
        SaveStage stage;
        Clock::duration lasts;
    } steps[] = {
        {SaveStage::kConnect, 40ms},   {SaveStage::kRead, 210ms},   {SaveStage::kPasses, 20ms},
        {SaveStage::kFetching, 300ms}, {SaveStage::kPasses, 10ms},  // the passes resume
        {SaveStage::kFetching, 100ms}, {SaveStage::kPacking, 18ms}, {SaveStage::kContents, 1ms},
    };
    for (const auto& step : steps) {
        timings.Stage(step.stage);
        clock.now += step.lasts;
    }
    timings.Fetched({.total = 16, .from_cache = 12, .from_network = 3, .failed = 1});
    timings.Finish();
    // Finish ends the contents stage after its 1 ms, so the later 5 s counts toward no stage.
    clock.now += 5s;  // after the end: counts for nothing

    EXPECT_EQ(timings.TimeIn(SaveStage::kPasses), 30ms);
    EXPECT_EQ(timings.TimeIn(SaveStage::kFetching), 400ms);
    EXPECT_EQ(timings.Total(), 699ms);
    // Passes and fetching each appear once, at the position where they first began, even though
    // both resumed.
    EXPECT_EQ(timings.Begun(), (std::vector<SaveStage>{SaveStage::kConnect, SaveStage::kRead,
                                                       SaveStage::kPasses, SaveStage::kFetching,
                                                       SaveStage::kPacking, SaveStage::kContents}));
    // Each label is padded to a fixed width and each time is shown in seconds with three decimals.
    // Only the fetching line carries the counts given to Fetched.
    EXPECT_EQ(timings.Report(),
              "Time taken:\n"
              "  connect          0.040 s\n"
              "  read             0.210 s\n"
              "  passes           0.030 s\n"
              "  fetching         0.400 s (12 from cache, 3 from network, 1 failed, of 16)\n"
              "  packing          0.018 s\n"
              "  contents file    0.001 s\n"
              "  total            0.699 s\n");
}

TEST(SaveTimingsTest, ASaveThatEndsEarlyReportsTheStagesItReached) {
    const struct {
        std::vector<SaveStage> stages;
        std::string report;
    } cases[] = {
        // Fetching that ran inside the passes is reported with the passes' counts.
        {{SaveStage::kRead, SaveStage::kPasses},
         "Time taken:\n"
         "  read             1.000 s\n"
         "  passes           1.000 s\n"
         "  fetching         0.000 s (0 from cache, 0 from network, 0 failed, of 0)\n"
         "  total            2.000 s\n"},
        {{SaveStage::kConnect},
         "Time taken:\n"
         "  connect          1.000 s\n"
         "  total            1.000 s\n"},
        {{}, "Time taken:\n  total            0.000 s\n"},
    };
    for (const auto& c : cases) {
        ManualClock clock;
        SaveTimings timings(clock.Function());
        for (const SaveStage stage : c.stages) {
            timings.Stage(stage);
            // Every stage lasts exactly 1 s, so each reached stage reports 1.000 s and the total
            // equals the number of stages.
            clock.now += 1s;
        }
        timings.Finish();
        EXPECT_EQ(timings.Report(), c.report);
    }
}

// The number done is from_cache + from_network + failed, so 8 + 3 + 1 gives 12 of 40. A total of 1
// takes the singular "resource", and the empty {} counts show no count at all.
TEST(ProgressLineTest, SaysTheStageAndTheResourcesDone) {
    const struct {
        SaveStage stage;
        FetchCounts counts;
        std::string text;
    } cases[] = {
        {SaveStage::kRead, {}, "Saving: read"},
        {SaveStage::kFetching,
         {.total = 40, .from_cache = 8, .from_network = 3, .failed = 1},
         "Saving: fetching, 12 of 40 resources"},
        {SaveStage::kPasses,
         {.total = 1, .from_cache = 0, .from_network = 0, .failed = 0},
         "Saving: passes, 0 of 1 resource"},
        {SaveStage::kContents, {}, "Saving: contents file"},
    };
    for (const auto& c : cases) EXPECT_EQ(ProgressLineText(c.stage, c.counts), c.text);
}

TEST(ProgressLineTest, RewritesInPlaceAtMostTenTimesASecondAndBlanksOutAtTheEnd) {
    ManualClock clock;
    std::ostringstream out;
    {
        TerminalProgressLine line(out, clock.Function());
        line.Stage(SaveStage::kFetching);
        EXPECT_EQ(out.str(), "\rSaving: fetching");
        // Counts that come within a tenth of a second are not drawn...
        for (int done = 1; done <= 5; ++done) {
            clock.now += 10ms;
            // These calls come 10 to 50 ms after the stage line was drawn, all within a tenth of a
            // second.
            line.Fetched({.total = 9, .from_cache = done, .from_network = 0, .failed = 0});
        }
        EXPECT_EQ(out.str(), "\rSaving: fetching");
        // ...the next after it is, padded over the longer line before it when shorter.
        clock.now += 60ms;
        line.Fetched({.total = 9, .from_cache = 6, .from_network = 0, .failed = 0});
        clock.now += 100ms;
        // A stage change draws at once and keeps the last counts. "Saving: read, 6 of 9 resources"
        // is 30 characters, so it gets 4 spaces to cover the 34-character line before it.
        line.Stage(SaveStage::kRead);
        EXPECT_EQ(out.str(),
                  "\rSaving: fetching"
                  "\rSaving: fetching, 6 of 9 resources"
                  "\rSaving: read, 6 of 9 resources    ");
        // Clearing the stream lets the output of Finish be checked on its own.
        out.str("");
        line.Finish();
        // Finish blanks 34 columns, the width of the longest line drawn, and then returns the
        // cursor to the start of the line.
        EXPECT_EQ(out.str(), "\r" + std::string(34, ' ') + "\r");
        out.str("");
    }
    // Finished once: the end of the line's life writes nothing more.
    EXPECT_EQ(out.str(), "");

    // A line never drawn is never blanked out.
    std::ostringstream untouched;
    { TerminalProgressLine line(untouched, clock.Function()); }
    EXPECT_EQ(untouched.str(), "");
}

TEST(ProgressLineTest, AMessageDuringTheSaveStartsOnALineOfItsOwn) {
    ManualClock clock;
    std::ostringstream out;
    // The printing interface shares the same stream as the line and is given a function of
    // milliseconds that does nothing.
    PrintingUserInterface printing(out, [](std::chrono::milliseconds) {});
    TerminalProgressLine line(out, clock.Function());
    ProgressLineUserInterface ui(printing, line);
    line.Stage(SaveStage::kRead);
    // The notice first blanks the 12 columns of "Saving: read" and then prints the message on a
    // line of its own.
    ui.ShowNotice("waiting for the save of A to finish");
    // The line comes back below the message at once, within the tenth of a second too.
    line.Stage(SaveStage::kPasses);
    EXPECT_EQ(out.str(),
              "\rSaving: read\r            \r"
              "kestrune: waiting for the save of A to finish\n"
              "\rSaving: passes");
}

// Records what it is told, for the tee.
struct RecordingProgress final : SaveProgress {
    // Both calls only append to the vectors, so the test can compare everything a sink was told,
    // in order.
    void Stage(SaveStage stage) override { stages.push_back(stage); }
    void Fetched(const FetchCounts& counts) override { fetched.push_back(counts); }
    std::vector<SaveStage> stages;
    std::vector<FetchCounts> fetched;
};

TEST(SaveProgressTeeTest, TellsEverySinkAndLeavesOutTheMissingOnes) {
    RecordingProgress first;
    RecordingProgress second;
    // The null entry is skipped; a tee with at least one real sink is not empty.
    SaveProgressTee tee({&first, nullptr, &second});
    EXPECT_FALSE(tee.empty());
    tee.Stage(SaveStage::kPacking);
    tee.Fetched({.total = 2, .from_cache = 1, .from_network = 0, .failed = 1});
    for (const RecordingProgress* sink : {&first, &second}) {
        EXPECT_EQ(sink->stages, std::vector<SaveStage>{SaveStage::kPacking});
        EXPECT_EQ(sink->fetched,
                  (std::vector<FetchCounts>{
                      {.total = 2, .from_cache = 1, .from_network = 0, .failed = 1}}));
    }
    // A tee given only null sinks has nothing to tell, so it reports itself empty.
    EXPECT_TRUE(SaveProgressTee({nullptr}).empty());
}

}  // namespace
