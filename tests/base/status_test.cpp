/*
 * Tests Status, a code with a message, its display text from ResultCodeText, and Result, which
 * holds either a value or a failing Status. ResultCodeText prefers the message, then a numbered
 * form for codes from 0x80040201 to 0x8004FFFF, then the code in hex. Result refuses an ok Status
 * at compile time when its type is OkStatus, and in debug builds at run time.
 */
#include "base/status.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace {

// A trailing "\r\n" or "\n" is dropped from a message. Without one, 0x80040201 becomes number 1
// and 0x8004FFFF becomes 0x8004FFFF - 0x80040200 = 65023, while 0x80040200 itself falls back to
// "Unknown error"; the hex is upper case without leading zeros, as "0x5" shows.
TEST(ResultCodeTextTest, ShowsTheMessageOrAFallbackForTheCode) {
    const struct {
        Status status;
        std::string text;
    } cases[] = {
        {Status(-32000, "Cannot find context with specified id\r\n"),
         "Cannot find context with specified id"},
        {Status(kGeneralFailure, "one line\n"), "one line"},
        {Status(kGeneralFailure, "x"), "x"},
        {Status(static_cast<std::int32_t>(0x80040201), ""), "IDispatch error #1"},
        {Status(static_cast<std::int32_t>(0x8004FFFF), ""), "IDispatch error #65023"},
        {Status(static_cast<std::int32_t>(0x80040200), ""), "Unknown error 0x80040200"},
        {Status(static_cast<std::int32_t>(0x80004005), ""), "Unknown error 0x80004005"},
        {Status(5, ""), "Unknown error 0x5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ResultCodeText(c.status), c.text);
    }
}

// A code without a message is shown by its value, and tests and users know the values: each name
// keeps the code it always had.
TEST(StatusCodeTest, EachCodeKeepsItsValueAndTheTextShownForIt) {
    const struct {
        StatusCode code;
        const char* text;
    } cases[] = {
        {kGeneralFailure, "Unknown error 0xFFFFFFFF"},
        {kHttpUnsupportedUrl, "Unknown error 0xFFFFFFFF"},
        {kHttpCannotConnect, "Unknown error 0xFFFFFFFE"},
        {kHttpTlsFailed, "Unknown error 0xFFFFFFFD"},
        {kHttpTooSlow, "Unknown error 0xFFFFFFFC"},
        {kHttpTooLarge, "Unknown error 0xFFFFFFFB"},
        {kHttpTooManyRedirects, "Unknown error 0xFFFFFFFA"},
        {kHttpAbandoned, "Unknown error 0xFFFFFFF9"},
        {kHttpTransferFailed, "Unknown error 0xFFFFFFF8"},
        {kNoElementCollection, "Unknown error 0x8000FFFF"},
        {kNotAnElement, "Unknown error 0x8000FFFE"},
        {kBrowserUnreachable, "Unknown error 0x8002FFFF"},
        {kBrowserNoDevTools, "Unknown error 0x8002FFFE"},
        {kBrowserTimeout, "Unknown error 0x8002FFFD"},
        {kDocumentClosed, "Unknown error 0x8002FFFC"},
        {kBrowserTargetClosed, "Unknown error 0x8002FFFC"},
        {kDocumentNavigated, "Unknown error 0x8002FFFB"},
        {kBrowserNavigated, "Unknown error 0x8002FFFB"},
        {kBrowserConnectionLost, "Unknown error 0x8002FFFA"},
        {kBrowserProtocolError, "Unknown error 0x8002FFF9"},
        {kBrowserNoPage, "Unknown error 0x8002FFF8"},
        {kBrowserInterrupted, "Unknown error 0x8002FFF7"},
        {kBrowserNotStarted, "Unknown error 0x8002FFF0"},
        {kBrowserServerError, "Unknown error 0x8002FFDF"},
        {kZipNoSuchEntry, "Unknown error 0x8002FCFF"},
        {kZipDamaged, "Unknown error 0x8002FCFE"},
        {kZipUnreadable, "Unknown error 0x8002FCFD"},
        {kZipTooLarge, "Unknown error 0x8002FCFC"},
        {kViewerCannotListen, "Unknown error 0x8002FCEF"},
        {kDesktopModuleMissing, "Unknown error 0x8002FAFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Status status(c.code, "");
        EXPECT_FALSE(status.ok());
        EXPECT_EQ(ResultCodeText(status), c.text);
    }
}

TEST(ResultTest, HoldsAValueOrTheFailureThatExplainsWhyNot) {
    const Result<std::vector<int>> value = std::vector<int>{1, 2};
    ASSERT_TRUE(value.ok());
    EXPECT_TRUE(value.status().ok());
    EXPECT_EQ(value.value(), (std::vector<int>{1, 2}));

    Result<std::string> moved = std::string(100, 'x');
    // The value is taken from an rvalue Result, so the string can be moved out instead of copied.
    const std::string taken = std::move(moved).value();
    EXPECT_EQ(taken, std::string(100, 'x'));

    // A failing Status converts to a Result of any value type, here int.
    const Result<int> failure = Status(kBrowserTimeout, "no answer");
    EXPECT_FALSE(failure.ok());
    EXPECT_EQ(failure.status().code(), kBrowserTimeout);
    EXPECT_EQ(failure.status().message(), "no answer");
}

// Status::Ok() is no failure: a Result refuses it when compiled.
static_assert(std::is_constructible_v<Result<int>, Status>);
// OkStatus is turned away by its type alone, while a plain Status is accepted and checked only
// when run.
static_assert(!std::is_constructible_v<Result<int>, OkStatus>);
static_assert(!std::is_convertible_v<OkStatus, Result<std::string>>);

TEST(ResultDeathTest, DebugBuildsStopAtAnOkFailureOrTheValueOfAFailure) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out";
#else
    // A default Status is ok, but as a plain Status it passes the compile-time check, so only the
    // debug assertion can stop it; reading value() of a failed Result stops the same way.
    const Status ok_at_run_time;
    EXPECT_DEATH(Result<int>{ok_at_run_time}, "a Result is built from a failure only");
    const Result<int> failure = Status(kGeneralFailure, "none");
    EXPECT_DEATH(static_cast<void>(failure.value()), "the value of a failed Result");
#endif
}

}  // namespace
