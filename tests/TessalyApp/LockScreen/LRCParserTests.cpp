/*
 * Checks how LRC text becomes timed lyric lines and how those lines are looked up during playback.
 * Tables of short texts go through LRCParser::parse, which yields lines sorted by time with the
 * offset tag already applied. The timestamp reader and the SyncedLyrics lookups are then tested on
 * their own, including malformed times, equal times and an empty list.
 */
#include "TessalyApp/LockScreen/LRCParser.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tessaly {
namespace {

std::vector<LyricLine> lines(std::string_view text) {
    return LRCParser::parse(text).lines;
}

TEST(LRCParser, ReadsTagsAndTexts) {
    struct Case {
        const char* text;
        std::vector<LyricLine> expected;
    };
    // A comma works as a decimal point, and a third field holds the fraction, so 01:02:50 is 62.5
    // seconds. Tags repeat the text only when they touch; after a space the second one stays in
    // the text. Lines with equal times keep the order of the text, and U+2028 ends a line just as
    // a newline does.
    const Case cases[] = {
        {"[00:12.00]Hello", {{12, "Hello"}}},
        {"[00:12,5] Hello ", {{12.5, "Hello"}}},
        {"[00:10.00][00:50.00]Chorus", {{10, "Chorus"}, {50, "Chorus"}}},
        {"[00:10.00] [00:50.00]Chorus", {{10, "[00:50.00]Chorus"}}},
        {"[ar:Someone]\n[length: 03:20]\nwords without tags", {}},
        {"[00:05.00 no closing bracket", {}},
        {"[-1:00.00]x\n[1:2:3:4]x", {}},
        {"[01:02:50]a\n[01:02:05]b", {{62.05, "b"}, {62.5, "a"}}},
        {"[00:03.00]", {{3, ""}}},
        {"[00:20]late\n[00:10]early\n[00:20]second at twenty",
         {{10, "early"}, {20, "late"}, {20, "second at twenty"}}},
        {"[00:01]a\r\n[00:02]b\xE2\x80\xA8[00:03]c", {{1, "a"}, {2, "b"}, {3, "c"}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        const auto parsed = lines(c.text);
        // Has to stop the test on a mismatch, since the loop indexes both lists.
        ASSERT_EQ(parsed.size(), c.expected.size()) << c.text;
        for (std::size_t i = 0; i < parsed.size(); ++i) {
            EXPECT_NEAR(parsed[i].time, c.expected[i].time, 1e-9) << c.text;
            EXPECT_EQ(parsed[i].text, c.expected[i].text) << c.text;
        }
    }
}

TEST(LRCParser, OffsetMovesEveryLineAndStopsAtZero) {
    struct Case {
        const char* text;
        std::vector<double> times;
    };
    // The offset is in milliseconds and is subtracted, also from lines above its tag: 1.00 with
    // 500 gives 0.5, and -500 gives 1.5. Of two offsets the last counts, so 5 becomes 4. A value
    // that is no number, or has two signs, leaves the times alone.
    const Case cases[] = {
        {"[00:01.00]a\n[offset:500]\n[00:02.00]b", {0.5, 1.5}},
        {"[00:01.00]a\n[OFFSET: -500]", {1.5}},
        {"[00:00.20]a\n[offset:500]", {0}},
        {"[offset:100]\n[offset:1000]\n[00:05]a", {4}},
        {"[offset:abc]\n[00:05]a", {5}},
        {"[offset:+500]\n[00:02.00]a", {1.5}},
        {"[offset: +250 ]\n[00:02.00]a", {1.75}},
        {"[offset:+-500]\n[00:02.00]a", {2}},
        {"[offset:++500]\n[00:02.00]a", {2}},
        // A byte-order mark before the first tag keeps the first line.
        {"\xEF\xBB\xBF[00:01.00]a\n[00:02.00]b", {1, 2}},
        {"\xEF\xBB\xBF[offset:1000]\n[00:02.00]b", {1}},
    };
    for (const auto& c : cases) {
        const auto parsed = lines(c.text);
        ASSERT_EQ(parsed.size(), c.times.size()) << c.text;
        for (std::size_t i = 0; i < parsed.size(); ++i)
            EXPECT_NEAR(parsed[i].time, c.times[i], 1e-9) << c.text;
    }
}

TEST(LRCParser, TimestampRejectsWhatIsNotATime) {
    for (const char* body : {"", "1", "a:00", "01: 02", " 01:02", "01:02:x", "1:2:3:4", "-1:00",
                             "01:-2", "inf:00", "01:02.5.5"})
        EXPECT_FALSE(LRCParser::timestamp(body).has_value()) << body;
    // One minute, 2 seconds and 50 hundredths; the comma form below gives 3 * 60 + 7.25.
    EXPECT_DOUBLE_EQ(*LRCParser::timestamp("1:02:50"), 62.5);
    EXPECT_DOUBLE_EQ(*LRCParser::timestamp("03:07,25"), 187.25);
}

TEST(SyncedLyrics, CurrentLineAndNextChange) {
    const SyncedLyrics lyrics{{{10, "a"}, {20, "b"}, {20, "c"}, {30, "d"}}};
    struct Case {
        double t;
        std::optional<std::size_t> index;
        std::optional<double> next;
    };
    // The current line is the last one starting at or before t, so at 20 it is index 2, the second
    // of the equal pair. The next change is the first strictly later time. NaN is treated like a
    // time before the first line.
    const Case cases[] = {
        {5, std::nullopt, 10}, {10, 0, 20},
        {19.99, 0, 20},        {20, 2, 30},
        {29.9, 2, 30},         {30, 3, std::nullopt},
        {31, 3, std::nullopt}, {NAN, std::nullopt, 10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lyrics.lineIndex(c.t), c.index) << "t = " << c.t;
        EXPECT_EQ(lyrics.nextChange(c.t), c.next) << "t = " << c.t;
    }
    EXPECT_FALSE(SyncedLyrics{}.lineIndex(5));
    EXPECT_FALSE(SyncedLyrics{}.nextChange(5));
}

} // namespace
} // namespace tessaly
