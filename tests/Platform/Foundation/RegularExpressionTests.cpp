/*
 * Checks matching, options, template replacement and the refusal of bad patterns. Each test
 * compiles its pattern with make, then compares what the expression finds or produces with a
 * literal result. Matches are reported as byte ranges in UTF-8 text, with group 0 standing for the
 * whole match.
 */
#include "Platform/Foundation/RegularExpression.hpp"

#include <gtest/gtest.h>

using namespace tessaly::platform;
using Option = RegularExpressionOption;

TEST(RegularExpression, MatchesWithCapturesAsByteRanges) {
    const auto expression = RegularExpression::make(R"((\d+)-(\d+)?x)");
    // "é" takes two bytes: ranges are byte offsets into the UTF-8 text.
    const std::string text = "é 12-34x and 5-x";
    const auto all = expression.matches(text);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].text(), "12-34x");
    EXPECT_EQ(all[0].range(), (TextRange{3, 6}));
    EXPECT_EQ(all[0].captures[1], "12");
    EXPECT_EQ(all[0].captures[2], "34");
    EXPECT_EQ(all[1].captures[1], "5");
    EXPECT_EQ(all[1].captures[2], std::nullopt); // the group took no part
    EXPECT_EQ(all[1].ranges[2], std::nullopt);
    // The range has to work directly with substr. This match starts at byte 14: three bytes for "é
    // ", six for the first match and five for " and ".
    EXPECT_EQ(text.substr(all[1].range().location, all[1].range().length), "5-x");
    EXPECT_EQ(expression.firstMatch("nothing here"), std::nullopt);
}

TEST(RegularExpression, Options) {
    struct Case {
        const char* pattern;
        Option options;
        const char* text;
        bool found;
    };
    // Most options come as a pair, the same pattern and text without and with the option, so that
    // the option alone explains the change. Without ignoreMetacharacters "a.b(" would not compile,
    // as its group is never closed. In the spaced pattern the blanks and the comment drop out,
    // leaving "a.b".
    const Case cases[] = {
        {"<B>", Option::none, "a <b> tag", false},
        {"<B>", Option::caseInsensitive, "a <b> tag", true},
        {"a.b", Option::none, "a\nb", false},
        {"a.b", Option::dotMatchesLineSeparators, "a\nb", true},
        {"^two$", Option::none, "one\ntwo\nthree", false},
        {"^two$", Option::anchorsMatchLines, "one\ntwo\nthree", true},
        {"a.b(", Option::ignoreMetacharacters, "xa.b(y", true},
        {"a . b  # spaced", Option::allowCommentsAndWhitespace, "a-b", true},
        {"ÄÖ", Option::caseInsensitive, "äö", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RegularExpression::make(c.pattern, c.options).isMatch(c.text), c.found)
            << c.pattern;
    EXPECT_TRUE(RegularExpression::make("[a-z]+").matchesEntirely("abc"));
    // A search would find "abc" here; the digit left over is what makes the answer false.
    EXPECT_FALSE(RegularExpression::make("[a-z]+").matchesEntirely("abc1"));
}

TEST(RegularExpression, ReplacesEveryMatchWithTemplate) {
    struct Case {
        const char* pattern;
        const char* text;
        const char* replacement;
        const char* expected;
    };
    // The first pattern needs its lazy .+?: a greedy one would run from the first pair of
    // asterisks to the last and give a single match. The empty pattern matches "ab" at offsets 0,
    // 1 and 2, hence three dashes.
    const Case cases[] = {
        {R"(\*\*(.+?)\*\*)", "**bold** and **more**", "<b>$1</b>", "<b>bold</b> and <b>more</b>"},
        {R"((\w+)@(\w+))", "me@home you@work", "$2:$1", "home:me work:you"},
        {"x", "axbx", R"(\$1 \\)", R"(a$1 \b$1 \)"}, // escaped dollar and backslash
        {"(a)", "a", "$12", "a2"},                   // $1 then a literal 2: there is no group 12
        {"(b)?a", "a", "[$1]", "[]"},                // a group that took no part gives nothing
        {"", "ab", "-", "-a-b-"},                    // empty matches between characters
        {"é", "café é", "e", "cafe e"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RegularExpression::make(c.pattern).replacingMatches(c.text, c.replacement),
                  c.expected)
            << c.pattern << " in " << c.text;
}

TEST(RegularExpression, RejectsBadPatterns) {
    for (const char* pattern : {"(unclosed", "[z-a]", "*start", "a{2,1}"}) {
        // Written out instead of using EXPECT_THROW because the caught error is inspected too.
        // ADD_FAILURE is reached only when make accepts the pattern.
        try {
            (void)RegularExpression::make(pattern);
            ADD_FAILURE() << pattern;
        } catch (const RegularExpressionError& error) {
            EXPECT_EQ(error.pattern, pattern);
        }
    }
}
