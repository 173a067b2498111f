/*
 * Checks ResultCodeText on a table of statuses and the text each must give.
 */
#include "base/status.h"

#include <gtest/gtest.h>

namespace {

// A message wins, with its line ending cut off. Without a message, codes from 0x80040201 up give
// "IDispatch error #n", where n is the code minus 0x80040200 (0x8004FFFF gives 65023). Every other
// code, 0x80040200 included, gives the code in hex.
TEST(ResultCodeTextTest, ShowsTheMessageOrAFallbackForTheCode) {
    const struct {
        Status status;
        std::string text;
    } cases[] = {
        {Status(-32000, "Cannot find context with specified id\r\n"),
         "Cannot find context with specified id"},
        {Status(-1, "one line\n"), "one line"},
        {Status(-1, "x"), "x"},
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

}  // namespace
