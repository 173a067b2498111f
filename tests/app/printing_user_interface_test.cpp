/*
 * Tests the printing user interface, which writes each message, alert, error and notice to the
 * given stream as one line prefixed with the program's name. It answers every question with a
 * fixed batch answer. Pauses go through an injected callback, recorded here in pauses_, so
 * WaitForPage's one-second wait takes no real time. An empty notice prints nothing, and an error
 * text that already ends in a line break gets no second one.
 */
#include "app/printing_user_interface.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <vector>

#include "base/status.h"

namespace {

class PrintingUserInterfaceTest : public testing::Test {
  protected:
    std::ostringstream out_;
    std::vector<std::chrono::milliseconds> pauses_;
    // The pause callback only records each pause instead of sleeping.
    PrintingUserInterface ui_{
        out_, [this](std::chrono::milliseconds pause) { pauses_.push_back(pause); }};
};

TEST_F(PrintingUserInterfaceTest, PrintsEveryMessageOnALineOfItsOwn) {
    ui_.ShowMessage("Could not receive reference to HTMLDocument object !");
    ui_.ShowAlert("Could not create file /x/y.txt !");
    ui_.ReportComError(Status(-1, "The tab was closed.\n"));
    EXPECT_EQ(out_.str(),
              "kestrune: Could not receive reference to HTMLDocument object !\n"
              "kestrune: Could not create file /x/y.txt !\n"
              "kestrune: The tab was closed.\n");
}

TEST_F(PrintingUserInterfaceTest, PrintsANoticeAndNothingWhenItIsTakenAway) {
    ui_.ShowNotice("waiting for the save of A Page to finish");
    ui_.ShowNotice("");
    EXPECT_EQ(out_.str(), "kestrune: waiting for the save of A Page to finish\n");
}

TEST_F(PrintingUserInterfaceTest, AnswersEveryQuestionSoThatARunWithoutAUserEnds) {
    EXPECT_FALSE(ui_.AskYesNo("Save a page into daily archive ?", "Page preview"));
    EXPECT_EQ(ui_.AskZipFileName(), "");
    // OpenInViewer prints a line instead of opening anything; BeginWait and EndWait print nothing,
    // as the expected output shows.
    ui_.OpenInViewer("/data/TEMP/page.htm");
    ui_.BeginWait();
    ui_.EndWait();
    EXPECT_EQ(out_.str(),
              "kestrune: Page preview: Save a page into daily archive ? No (a batch run answers "
              "No)\n"
              "kestrune: no archive file can be chosen in a batch run\n"
              "kestrune: preview not opened in a batch run: /data/TEMP/page.htm\n");
}

TEST_F(PrintingUserInterfaceTest, TheWaitDialogClosesItselfAfterASecondUnlessToldOtherwise) {
    EXPECT_EQ(ui_.WaitForPage("http://host/page.htm"), 0);
    // wait_answer sets WaitForPage's result, which is 0 until changed. Whatever the answer, each
    // call pauses one second and prints one waiting line.
    ui_.wait_answer = -1;
    EXPECT_EQ(ui_.WaitForPage("http://host/page.htm"), -1);
    EXPECT_EQ(pauses_, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(1),
                                                               std::chrono::seconds(1)}));
    EXPECT_EQ(out_.str(),
              "kestrune: waiting for http://host/page.htm to finish loading\n"
              "kestrune: waiting for http://host/page.htm to finish loading\n");
}

}  // namespace
