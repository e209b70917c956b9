#include "Platform/Foundation/Characters.hpp"

#include <gtest/gtest.h>

using namespace tessaly::platform;

TEST(Characters, CountsWhatAPersonSees) {
    struct Case {
        const char* text;
        std::size_t count;
    };
    const Case cases[] = {
        {"", 0},
        {"rain", 4},
        {"caf\u00e9", 4},                                  // precomposed é
        {"cafe\u0301", 4},                                 // e plus a combining accent
        {"\U0001F1E9\U0001F1EA", 1},                       // a flag from two regional indicators
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1}, // a family joined by ZWJ
        {"\U0001F44D\U0001F3FD", 1},                       // thumbs up with a skin tone
        {"\r\n", 1},
        {"日本語", 3},
    };
    for (const auto& [text, count] : cases)
        EXPECT_EQ(Characters::count(text), count) << text;
}

// Each length of encoding at both of its ends.
TEST(Characters, EncodesACodePointAsUtf8) {
    struct Case {
        std::uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {0x41, "A"},
        {0x7f, "\x7f"},
        {0x80, "\u0080"},
        {0xe9, "\u00e9"},
        {0x7ff, "\u07ff"},
        {0x800, "\u0800"},
        {0x20ac, "\u20ac"},
        {0xffff, "\xef\xbf\xbf"},
        {0x10000, "\U00010000"},
        {0x1f600, "\U0001F600"},
        {0x10ffff, "\U0010FFFF"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(Characters::utf8(code), text) << std::hex << code;
}
