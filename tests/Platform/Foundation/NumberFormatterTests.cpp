/*
 * Feeds a table of locale, style, digit limits, grouping and value through a fresh formatter per
 * row, so no setting carries over, and compares the resulting text exactly.
 */
#include "Platform/Foundation/NumberFormatter.hpp"

#include <gtest/gtest.h>

using namespace tessaly::platform;

TEST(NumberFormatter, FormatsByLocaleAndSettings) {
    struct Case {
        const char* locale;
        NumberFormatter::Style style;
        int minimum, maximum;
        NumberFormatter::Grouping grouping;
        double value;
        const char* expected;
    };
    using St = NumberFormatter::Style;
    using G = NumberFormatter::Grouping;
    // As a double, 0.35 lies just below the tie, so rounding its exact binary value would give
    // 0.3. Expecting 0.4 means the halves rule applies to the short decimal form. Both 0.25 and
    // -2.5 are exact ties.
    const Case cases[] = {
        {"en_US", St::decimal, 0, 3, G::locale, 1234567.891, "1,234,567.891"},
        {"de_DE", St::decimal, 0, 3, G::locale, 1234567.891, "1.234.567,891"},
        {"en_US", St::decimal, 0, 3, G::none, 1234567.891, "1234567.891"},
        {"en_US", St::decimal, 2, 2, G::locale, 3.0, "3.00"},
        {"en_US", St::decimal, 0, 1, G::locale, 0.25, "0.2"}, // halves go to the even digit
        {"en_US", St::decimal, 0, 1, G::locale, 0.35, "0.4"},
        {"en_US", St::decimal, 0, 0, G::locale, -2.5, "-2"},
        {"en_US", St::percent, 0, 0, G::locale, 0.256, "26%"},
        {"fr_FR", St::percent, 0, 1, G::locale, 0.5, "50\u00a0%"},
    };
    for (const auto& c : cases) {
        NumberFormatter formatter(c.style, c.locale);
        formatter.setFractionDigits(c.minimum, c.maximum);
        formatter.setGrouping(c.grouping);
        EXPECT_EQ(formatter.format(c.value), c.expected) << c.locale << " " << c.value;
    }
}
