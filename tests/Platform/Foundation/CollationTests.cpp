/*
 * Compares pairs of strings under a chosen strictness, digit handling and locale, then sorts a
 * list through the same rules. Each case builds its own Collation, so no state passes between
 * cases. The static comparisons at the end take no locale, so their inputs differ only in letter
 * case and digits.
 */
#include "Platform/Foundation/Collation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace tessaly::platform;

TEST(Collation, ComparesByLocaleRules) {
    struct Case {
        Collation::Strictness strictness;
        Collation::Digits digits;
        const char* locale;
        const char* a;
        const char* b;
        int expected;
    };
    using S = Collation::Strictness;
    using D = Collation::Digits;
    // Results are matched exactly, so compare has to return -1, 0 or 1 and not just any value of
    // the right sign.
    const Case cases[] = {
        {S::caseInsensitive, D::asCharacters, "en", "apple", "APPLE", 0},
        {S::standard, D::asCharacters, "en", "apple", "Apple", -1},  // case only breaks the tie
        {S::standard, D::asCharacters, "en", "Apple", "banana", -1}, // not byte order
        {S::caseInsensitive, D::asCharacters, "en", "resume", "résumé", -1}, // accents still count
        {S::standard, D::asCharacters, "en", "file 10", "file 9", -1},
        {S::standard, D::asNumbers, "en", "file 9", "file 10", -1},
        {S::standard, D::asCharacters, "de", "ä", "b", -1},
        {S::standard, D::asCharacters, "sv", "ä", "z", 1}, // Swedish sorts ä after z
    };
    for (const auto& c : cases)
        EXPECT_EQ(Collation(c.strictness, c.digits, c.locale).compare(c.a, c.b), c.expected)
            << c.locale << ": " << c.a << " vs " << c.b;
}

TEST(Collation, SortsNamesForPeople) {
    std::vector<std::string> names{"zebra", "Äpfel", "apple", "Banana", "10 birds", "9 birds"};
    // "Äpfel" precedes "apple" on base letters: a and p are equal, then f comes before p, so the
    // accent is never needed to decide.
    const Collation collation(Collation::Strictness::caseInsensitive, Collation::Digits::asNumbers,
                              "de");
    std::sort(names.begin(), names.end(),
              [&](const std::string& a, const std::string& b) { return collation.less(a, b); });
    EXPECT_EQ(names, (std::vector<std::string>{"9 birds", "10 birds", "Äpfel", "apple", "Banana",
                                               "zebra"}));
    EXPECT_EQ(Collation::localizedCaseInsensitiveCompare("Rain", "rain"), 0);
    // As numbers 2 is below 10; as characters "2" would follow "1" and the order would turn round.
    EXPECT_LT(Collation::localizedStandardCompare("Scene 2", "scene 10"), 0);
}
