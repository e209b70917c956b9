#include "Platform/Graphics/TextLayout.hpp"

#include "Platform/Graphics/Canvas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace tessaly::platform {
namespace {

double widthOf(std::string_view text, const Font& font, double tracking = 0) {
    return TextLayout(text, {.font = font, .tracking = tracking}).size().width;
}

TEST(TextLayout, MetricsScaleWithSizeAndLinesStackByLineHeight) {
    const FontMetrics small = fontMetrics(Font::system(10));
    const FontMetrics large = fontMetrics(Font::system(20));
    EXPECT_GT(small.ascent, 5);
    EXPECT_GT(small.descent, 1);
    EXPECT_GE(small.lineHeight, small.ascent + small.descent - 0.01);
    EXPECT_NEAR(large.ascent, 2 * small.ascent, 0.05);
    EXPECT_NEAR(large.lineHeight, 2 * small.lineHeight, 0.05);

    const TextLayout one("Rain", {.font = Font::system(20)});
    const TextLayout three("Rain\nSnow\nHail", {.font = Font::system(20)});
    EXPECT_EQ(three.lineCount(), 3);
    EXPECT_NEAR(one.firstBaseline(), large.ascent, 0.5);
    EXPECT_NEAR(three.lastBaseline() - three.firstBaseline(), 2 * one.size().height, 0.5);
    EXPECT_NEAR(three.size().height, 3 * one.size().height, 0.5);
}

// Fonts asked for ahead (all weights, a symbol the standard face lacks, a wrapped paragraph)
// set text exactly as fonts found on the way do. Each side runs on a thread of its own, as
// each thread has its own fonts.
TEST(TextLayout, FontsAskedForAheadSetTextAsOthers) {
    const std::vector<Font> fonts = {Font::system(12.5, FontWeight::medium), Font::system(17, FontWeight::bold),
                                     Font::rounded(20, FontWeight::semibold), Font::system(9)};
    struct Set {
        double width = 0, height = 0, first = 0, last = 0;
        FontMetrics metrics;
        bool operator==(const Set&) const = default;
    };
    const auto setAll = [&fonts](bool ahead) {
        std::vector<Set> sets;
        std::thread([&] {
            if (ahead) {
                prefetchFonts(fonts);
                prefetchFonts(fonts); // a second time changes nothing
            }
            for (const Font& font : fonts) {
                const TextLayout layout("Rain at 12:40 \u2614 and snow later in the evening over the hills",
                                        {.font = font, .maxWidth = 120});
                sets.push_back({layout.size().width, layout.size().height, layout.firstBaseline(),
                                layout.lastBaseline(), fontMetrics(font)});
            }
        }).join();
        return sets;
    };
    const auto found = setAll(false), ahead = setAll(true);
    ASSERT_EQ(found.size(), fonts.size());
    EXPECT_GT(found[0].height, 2 * found[0].metrics.lineHeight) << "the paragraph wraps";
    EXPECT_EQ(ahead, found);
}

TEST(TextLayout, WeightsTabularDigitsTrackingAndOurFaces) {
    EXPECT_GT(widthOf("Weather", Font::system(20, FontWeight::black)),
              widthOf("Weather", Font::system(20, FontWeight::thin)) + 5)
        << "weights pick different faces of the family";
    EXPECT_NE(widthOf("1111", Font::system(20)), widthOf("0000", Font::system(20)))
        << "proportional digits by default";
    EXPECT_NEAR(widthOf("1111", Font::system(20).withTabularDigits()),
                widthOf("0000", Font::system(20).withTabularDigits()), 0.01);
    EXPECT_NEAR(widthOf("iiii", Font::monospaced(20)), widthOf("WWWW", Font::monospaced(20)), 0.01)
        << "the monospaced face is really used";
    EXPECT_NE(widthOf("Weather", Font::rounded(20)), widthOf("Weather", Font::system(20)));
    EXPECT_NEAR(widthOf("abcde", Font::system(20), 2) - widthOf("abcde", Font::system(20)), 4 * 2, 0.6)
        << "tracking adds space between neighbouring characters";
}

TEST(TextLayout, ParagraphsWrapAndLineLimitsTruncate) {
    const std::string text = "Light rain falls over the hills this evening, clearing before dawn.";
    const TextLayout line(text, {.font = Font::system(14)});
    EXPECT_EQ(line.lineCount(), 1);
    const TextLayout wrapped(text, {.font = Font::system(14), .maxWidth = 120});
    EXPECT_GT(wrapped.lineCount(), 2);
    EXPECT_LE(wrapped.size().width, 120);
    EXPECT_FALSE(wrapped.isTruncated());
    const TextLayout limited(text, {.font = Font::system(14), .maxWidth = 120, .lineLimit = 2});
    EXPECT_EQ(limited.lineCount(), 2);
    EXPECT_TRUE(limited.isTruncated());
    EXPECT_LT(limited.size().height, wrapped.size().height);
}

// At a width no two characters fit in (a stack asking what its children need at no width), each
// character of a paragraph takes a line, drawn as the same text broken by hand would be.
TEST(TextLayout, AtNoWidthEachCharacterTakesALine) {
    struct Case {
        std::string text, byHand;
        TextOptions options;
    };
    const TextOptions narrow{.font = Font::system(11.5), .maxWidth = 1};
    const TextOptions centred{.font = Font::system(13, FontWeight::semibold), .tracking = 0.4, .maxWidth = 1,
                              .lineSpacing = 2, .alignment = TextAlignment::center};
    const std::vector<Case> cases = {
        {"a b", "a\n \nb", narrow},
        {"two\n\nlines", "t\u2010\nw\u2010\no\n\nl\u2010\ni\u2010\nn\u2010\ne\u2010\ns", narrow},
        {"1512 \u00D7 982", "1\n5\n1\n2\n \n\u00D7\n \n9\n8\n2", centred},
        {"e\u0301t\u00E9", "e\u0301\u2010\nt\u2010\n\u00E9", centred},
    };
    for (const auto& c : cases) {
        const TextLayout layout(c.text, c.options);
        TextOptions unwrapped = c.options;
        unwrapped.maxWidth = 0; // not wrapped: the lines as broken by hand
        const TextLayout byHand(c.byHand, unwrapped);
        EXPECT_EQ(layout.lineCount(), byHand.lineCount()) << c.text;
        EXPECT_EQ(layout.size().height, byHand.size().height) << c.text;
        // Lines aligned in a box one point wide or in one as wide as the widest line: the same
        // picture only when set from the leading edge.
        if (c.options.alignment != TextAlignment::leading) continue;
        const auto picture = [](const TextLayout& shown) {
            Bitmap bitmap(40, int(shown.size().height) + 8);
            Canvas canvas(bitmap);
            canvas.drawText(shown, {12, 4}, Color::rgb(0, 0, 0));
            return bitmap;
        };
        const Bitmap drawnLayout = picture(layout), drawnByHand = picture(byHand);
        EXPECT_TRUE(std::equal(drawnLayout.bytes().begin(), drawnLayout.bytes().end(), drawnByHand.bytes().begin(),
                               drawnByHand.bytes().end()))
            << c.text;
    }
}

Bitmap drawn(std::string_view text, const Font& font) {
    Bitmap bitmap(160, 48);
    Canvas canvas(bitmap);
    canvas.drawText(TextLayout(text, {.font = font}), {4, 4}, Color::rgb(0, 0, 0));
    return bitmap;
}

// The system face would turn "2x2" into "2×2" (a contextual alternate); text stays as typed.
TEST(TextLayout, LettersBetweenDigitsStayAsTyped) {
    for (const Font& font : {Font::system(28), Font::system(28).withTabularDigits(),
                             Font::system(28, FontWeight::bold)}) {
        const Bitmap typed = drawn("2x2", font), times = drawn("2\u00d72", font);
        EXPECT_FALSE(std::ranges::equal(typed.bytes(), times.bytes()));
        EXPECT_NEAR(widthOf("2x2", font), widthOf("2", font) * 2 + widthOf("x", font), 1.0);
    }
}

TEST(TextLayout, DrawnTextLandsInsideItsInkBounds) {
    Bitmap bitmap(120, 40);
    const TextLayout text("H8", {.font = Font::system(28, FontWeight::bold)});
    {
        Canvas canvas(bitmap);
        canvas.drawText(text, {10, 2}, Color::rgb(0, 0, 1));
    }
    const Rect ink = text.inkBounds();
    int inside = 0, outside = 0;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) {
            const bool inInk = x >= 10 + ink.minX() - 1 && x <= 10 + ink.maxX() + 1 &&
                               y >= 2 + ink.minY() - 1 && y <= 2 + ink.maxY() + 1;
            const int alpha = bitmap.pixel(x, y).a;
            (inInk ? inside : outside) += alpha > 0;
            if (alpha == 255) {
                EXPECT_EQ(bitmap.pixel(x, y), (Rgba8{0, 0, 255, 255}));
            }
        }
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
    // The H's left stem is solid ink at mid-height of the capitals.
    const int stemX = int(10 + ink.minX() + 2), midY = int(2 + ink.minY() + ink.height / 2);
    EXPECT_EQ(bitmap.pixel(stemX, midY).a, 255);
}

// A bold or italic span changes only its own part of the text.
TEST(TextLayout, SpansSetTheirPartDifferently) {
    const TextOptions plain{.font = Font::system(20)};
    TextOptions bold = plain;
    bold.spans = {{.start = 0, .end = 4, .weight = FontWeight::bold}};
    TextOptions elsewhere = plain;
    elsewhere.spans = {{.start = 20, .end = 24, .weight = FontWeight::bold}}; // past the end: nothing
    const std::string text = "Rain on the Dock";
    const double width = TextLayout(text, plain).size().width;
    EXPECT_GT(TextLayout(text, bold).size().width, width);
    EXPECT_DOUBLE_EQ(TextLayout(text, elsewhere).size().width, width);
}

} // namespace
} // namespace tessaly::platform
