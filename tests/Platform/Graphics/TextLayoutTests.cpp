#include "Platform/Graphics/TextLayout.hpp"

#include "Platform/Graphics/Canvas.hpp"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace tessaly::platform {
namespace {

// Whether the machine's fontconfig has a colour font (Noto Color Emoji, for emoji).
bool colourEmojiInstalled() {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(":color=true"));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    const bool found = set && set->nfont > 0;
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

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
// set text exactly as fonts found on the way do, whether the thread asked for them itself or the
// font-loading thread made its fonts ahead (the thread's first text then waits for them). Each
// side runs on a thread of its own, as each thread has its own fonts.
TEST(TextLayout, FontsAskedForAheadSetTextAsOthers) {
    const std::vector<Font> fonts = {Font::system(12.5, FontWeight::medium), Font::system(17, FontWeight::bold),
                                     Font::rounded(20, FontWeight::semibold), Font::system(9)};
    struct Set {
        double width = 0, height = 0, first = 0, last = 0;
        FontMetrics metrics;
        bool operator==(const Set&) const = default;
    };
    enum class Ahead { none, byTheThread, byTheLoadingThread };
    const auto setAll = [&fonts](Ahead ahead) {
        std::vector<Set> sets;
        std::thread([&] {
            if (ahead == Ahead::byTheThread) {
                prefetchFonts(fonts);
                prefetchFonts(fonts); // a second time changes nothing
            } else if (ahead == Ahead::byTheLoadingThread) {
                loadFontsInBackground(fonts);
                prefetchFonts(fonts); // finds them asked for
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
    const auto found = setAll(Ahead::none);
    ASSERT_EQ(found.size(), fonts.size());
    EXPECT_GT(found[0].height, 2 * found[0].metrics.lineHeight) << "the paragraph wraps";
    EXPECT_EQ(setAll(Ahead::byTheThread), found);
    EXPECT_EQ(setAll(Ahead::byTheLoadingThread), found);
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

// Text in any script is set: a letter our faces lack comes from the machine's fonts (scripts/setup
// installs Noto's), never as a box.
TEST(TextLayout, EveryScriptFindsItsLetters) {
    const struct {
        const char* script;
        const char* text;
    } lines[] = {
        {"Latin with accents", "Crème brûlée à Hønefoss, Łódź and Ærøskøbing"},
        {"Arabic", "أمطار خفيفة فوق التلال هذا المساء"},
        {"Hebrew", "גשם קל מעל הגבעות הערב"},
        {"Chinese", "今晚山上有小雨"},
        {"Japanese", "今夜は丘の上で小雨が降ります"},
        {"Korean", "오늘 저녁 언덕 위에 가벼운 비"},
        {"Thai", "ฝนตกเล็กน้อยบนเนินเขาเย็นนี้"},
        {"Devanagari", "आज शाम पहाड़ियों पर हल्की बारिश"},
        {"emoji", "Rain later \U0001F327\uFE0F \U0001F600 \U0001F44D\U0001F3FD \U0001F1EF\U0001F1F5"},
    };
    for (const auto& line : lines)
        for (const Font& font : {Font::system(14), Font::rounded(14, FontWeight::bold), Font::monospaced(12)}) {
            const TextLayout layout(line.text, {.font = font});
            EXPECT_EQ(layout.missingGlyphCount(), 0) << line.script << " in " << fontFamily(font.design);
            EXPECT_GT(layout.size().width, 20) << line.script;
        }
    EXPECT_EQ(TextLayout("\U0010FFFD", {.font = Font::system(14)}).missingGlyphCount(), 1)
        << "a private-use character no font has is still counted";

    // Letters and digits our symbol font also has come from the font that sets their script's
    // other letters, made for it: the commonest Han character, the Japanese particle, Persian
    // digits. Symbols stay in the symbol font.
    const struct {
        const char* what;
        std::string text;
        std::size_t letter, neighbour; // byte offsets
    } fromTheirScript[] = {
        {"中 in Chinese", "中国", 0, 3},
        {"の in Japanese", "雨の日", 3, 0},
        {"Persian digits", "سال ۱۴۰۲", 7, 0},
    };
    const std::string& symbols = fontFamily(FontDesign::symbols);
    for (const auto& c : fromTheirScript)
        for (const Font& font : {Font::system(14), Font::rounded(14, FontWeight::bold)}) {
            const TextLayout layout(c.text, {.font = font});
            EXPECT_NE(layout.fontFamilyAt(c.letter), symbols) << c.what;
            EXPECT_EQ(layout.fontFamilyAt(c.letter), layout.fontFamilyAt(c.neighbour)) << c.what;
        }
    EXPECT_EQ(TextLayout("Rain \u2602", {.font = Font::system(14)}).fontFamilyAt(5), symbols) << "an umbrella";
}

// A paragraph runs in the direction of its first letter that has one: right-to-left text sits
// at the right edge of its box with the leading alignment (the left with the trailing one), and a
// line cut short keeps its beginning (on the right) and ends in an ellipsis on the left.
TEST(TextLayout, RightToLeftTextRunsFromTheRightAndIsCutAtItsLogicalEnd) {
    const double box = 320;
    const struct {
        const char* what;
        const char* text;
        bool rightToLeft;
    } cases[] = {
        {"Arabic", "أمطار خفيفة", true},
        {"Hebrew", "גשם קל", true},
        {"Arabic starting with a Latin word", "Tessaly أمطار خفيفة", false},
        {"Latin with an Arabic word", "Rain أمطار", false},
        {"Arabic with a Latin word and digits", "أمطار Tessaly 2026", true},
        {"digits first, then Arabic", "12 أمطار خفيفة", true},
    };
    for (const auto& c : cases)
        for (const TextAlignment alignment : {TextAlignment::leading, TextAlignment::trailing}) {
            const TextLayout layout(c.text, {.font = Font::system(16), .maxWidth = box, .alignment = alignment});
            const Rect ink = layout.inkBounds();
            const bool atRight = (alignment == TextAlignment::leading) == c.rightToLeft;
            if (atRight)
                EXPECT_GT(ink.maxX(), box - 4) << c.what;
            else
                EXPECT_LT(ink.minX(), 4) << c.what;
            EXPECT_LT(ink.width, box / 2) << c.what;
        }

    // A title too long for its line: the right part (its beginning) is drawn as the whole title
    // is, the ellipsis stands at the left.
    const std::string title = "أمطار خفيفة فوق التلال هذا المساء ثم صحو قبل الفجر مع رياح هادئة";
    const double cut = 160;
    const TextLayout whole(title, {.font = Font::system(16), .maxWidth = 1000});
    const TextLayout truncated(title, {.font = Font::system(16), .maxWidth = cut, .lineLimit = 1});
    ASSERT_TRUE(truncated.isTruncated());
    ASSERT_GT(whole.size().width, 2 * cut);
    // Both drawn on the same baseline (the ellipsis's face may make the cut line taller).
    const double baseline = 4 + std::max(whole.firstBaseline(), truncated.firstBaseline());
    const int height = int(std::max(whole.size().height, truncated.size().height)) + 12;
    Bitmap wholeDrawn(int(cut) + 20, height), truncatedDrawn(int(cut) + 20, height);
    {
        Canvas canvas(wholeDrawn); // the whole title's right edge where the cut one's box ends
        canvas.drawText(whole, {10 + cut - 1000, baseline - whole.firstBaseline()}, Color::rgb(0, 0, 0));
    }
    {
        Canvas canvas(truncatedDrawn);
        canvas.drawText(truncated, {10, baseline - truncated.firstBaseline()}, Color::rgb(0, 0, 0));
    }
    const auto differing = [&](int fromX, int toX) {
        int count = 0;
        for (int y = 0; y < height; ++y)
            for (int x = fromX; x < toX; ++x) count += std::abs(wholeDrawn.pixel(x, y).a - truncatedDrawn.pixel(x, y).a) > 64;
        return count;
    };
    const auto inked = [&](const Bitmap& bitmap, int fromX, int toX) {
        int count = 0;
        for (int y = 0; y < height; ++y)
            for (int x = fromX; x < toX; ++x) count += bitmap.pixel(x, y).a > 64;
        return count;
    };
    // (the letter before the cut may take another form: a little room is left for it)
    const int middle = 10 + int(cut * 0.6);
    EXPECT_GT(inked(truncatedDrawn, middle, 10 + int(cut)), 50);
    EXPECT_LE(differing(middle, 10 + int(cut) + 10), 2) << "the beginning of the title, at the right, is kept";
    EXPECT_GT(differing(0, middle), 20) << "the left end is cut";
    // The ellipsis: three dots on the baseline, the leftmost ink, with none of the letters above
    // them.
    int left = truncatedDrawn.width();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < truncatedDrawn.width(); ++x)
            if (truncatedDrawn.pixel(x, y).a > 64) left = std::min(left, x);
    ASSERT_LT(left, 10 + 8) << "the cut line fills its box from the right";
    const TextLayout dots("\u2026", {.font = Font::system(16)});
    const int dotsTop = int(std::floor(baseline - dots.firstBaseline() + dots.inkBounds().minY())) - 1;
    EXPECT_EQ(inked(truncatedDrawn, left, left + 3) - [&] {
        int below = 0;
        for (int y = std::max(dotsTop, 0); y < height; ++y)
            for (int x = left; x < left + 3; ++x) below += truncatedDrawn.pixel(x, y).a > 64;
        return below;
    }(), 0) << "the leftmost ink is a dot of the ellipsis";
}

// Emoji are drawn in colour where a colour emoji font is installed (Noto Color Emoji), whatever
// colour the text is set in; symbols our faces have stay in the text's colour.
TEST(TextLayout, EmojiAreDrawnInColour) {
    const auto saturated = [](std::string_view text) {
        Bitmap bitmap(120, 60);
        {
            Canvas canvas(bitmap);
            canvas.drawText(TextLayout(text, {.font = Font::system(32)}), {4, 4}, Color::rgb(0, 0, 0));
        }
        int count = 0;
        for (int y = 0; y < bitmap.height(); ++y)
            for (int x = 0; x < bitmap.width(); ++x) {
                const Rgba8 p = unpremultiplied(bitmap.pixel(x, y));
                count += p.a > 128 && std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) > 80;
            }
        return count;
    };
    EXPECT_EQ(saturated("Rain \u2602 \u2744"), 0) << "text symbols stay black";
    if (!colourEmojiInstalled()) GTEST_SKIP() << "no colour emoji font installed";
    EXPECT_GT(saturated("\U0001F600"), 100) << "a face";
    EXPECT_GT(saturated("\u2614"), 50) << "an umbrella with rain drops (emoji by default)";
    EXPECT_GT(saturated("\U0001F1EF\U0001F1F5"), 100) << "a flag";
}

} // namespace
} // namespace tessaly::platform
