#include "capture/unmatched_stretch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

constexpr std::size_t kNone = UnmatchedStretch::kNone;

// Searches `text` for `marker` through `stretch`, counting the bytes the search itself reads.
std::size_t Search(UnmatchedStretch& stretch, const std::string& text, const std::string& marker,
                   std::size_t from, std::size_t& read) {
    const std::size_t end = text.size() >= marker.size() ? text.size() - marker.size() + 1 : 0;
    return stretch.Search(from, end, [&](std::size_t at, std::size_t to) {
        const std::size_t found = text.find(marker, at);
        const std::size_t stop = found == kNone ? text.size() : found;
        read += stop > at ? stop - at : 0;
        return found != kNone && (to == kNone || found < to) ? found : kNone;
    });
}

TEST(UnmatchedStretchTest, FindsWhatAPlainSearchFindsWhileTheTextChanges) {
    std::mt19937 random(7);
    // Small pieces, so that a change often completes a marker that starts before it.
    const std::string pieces[] = {"a", ">", "S", "R", "C", "=", "\"", "RC=", "SRC=\"", "xx"};
    for (const std::string marker : {">", "SRC=\""}) {
        for (int round = 0; round < 2000; ++round) {
            std::string text;
            for (int n = static_cast<int>(random() % 30); n > 0; --n) {
                text += pieces[random() % std::size(pieces)];
            }
            UnmatchedStretch stretch(marker.size());
            std::size_t changed_at = 0;
            for (int step = 0; step < 30; ++step) {
                if (random() % 3 == 0 && !text.empty()) {
                    const std::size_t at = random() % (text.size() + 1);
                    const std::size_t length =
                        random() % std::min<std::size_t>(text.size() - at + 1, 4);
                    const std::string replacement = pieces[random() % std::size(pieces)];
                    text.replace(at, length, replacement);
                    stretch.Changed(at, length, replacement.size());
                    changed_at = at;
                    continue;
                }
                // Half the searches start just before the last change.
                std::size_t from = random() % (text.size() + 1);
                if (random() % 2 == 0)
                    from = std::min(text.size(),
                                    changed_at - std::min<std::size_t>(changed_at, random() % 6));
                std::size_t read = 0;
                SCOPED_TRACE(text + " from " + std::to_string(from));
                ASSERT_EQ(Search(stretch, text, marker, from, read), text.find(marker, from));
            }
        }
    }
}

TEST(UnmatchedStretchTest, ReadsTheTextOnceForManySearchesThatFindNothing) {
    const std::string text(10000, 'x');
    UnmatchedStretch stretch;
    std::size_t read = 0;
    for (std::size_t from = 0; from < text.size(); from += 10) {
        ASSERT_EQ(Search(stretch, text, ">", from, read), kNone);
    }
    EXPECT_EQ(read, text.size());
    // Text added after the stretch is read once more, and only it.
    const std::string longer = text + "xxxxx>";
    stretch.Changed(text.size(), 0, 6);
    read = 0;
    EXPECT_EQ(Search(stretch, longer, ">", 3, read), text.size() + 5);
    EXPECT_EQ(read, 5u);
}

TEST(UnmatchedStretchTest, FollowsChangesToTheText) {
    const struct {
        std::size_t match_length;
        std::size_t at, old_length, new_length;
        std::size_t from, to;  // the stretch after the change; it was [10, 20)
    } cases[] = {
        {1, 25, 3, 1, 10, 20},  // after it: kept
        {1, 2, 3, 5, 12, 22},   // before it: moved
        {1, 10, 0, 4, 14, 24},  // at its start: moved
        {1, 12, 2, 0, 12, 18},  // inside it: what follows the change is kept
        {1, 18, 5, 1, 10, 18},  // through its end: cut at the change
        {5, 18, 5, 1, 10, 14},  // a marker 5 long may now start 4 bytes before the change
        {1, 5, 20, 1, 10, 10},  // over all of it: empty
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.at) + " " + std::to_string(c.old_length) + " " +
                     std::to_string(c.new_length));
        UnmatchedStretch stretch(c.match_length);
        stretch.Set(10, 20);
        stretch.Changed(c.at, c.old_length, c.new_length);
        if (c.from >= c.to) {
            EXPECT_GE(stretch.from(), stretch.to());
        } else {
            EXPECT_EQ(stretch.from(), c.from);
            EXPECT_EQ(stretch.to(), c.to);
        }
    }
}

}  // namespace
