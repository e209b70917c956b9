/*
 * Checks the lock screen's value code with fixed inputs: time texts, tick times, cover sizes, the
 * blurred background and date texts. Apart from the wash, each result follows from the arguments
 * alone, so no loop or window is needed. LockScreenCoverWash also keeps its last result between
 * calls, which makes the order of calls in its test matter.
 */
#include "Platform/Graphics/Bitmap.hpp"
#include "TessalyApp/LockScreen/LockScreenCoverLayout.hpp"
#include "TessalyApp/LockScreen/LockScreenCoverWash.hpp"
#include "TessalyApp/LockScreen/LockScreenDateText.hpp"
#include "TessalyApp/LockScreen/LockScreenLayout.hpp"
#include "TessalyApp/LockScreen/OncePerSecondWhilePlaying.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

// Seconds are cut, not rounded (59.999 stays 0:59), negative times become 0:00, and minutes run
// past 59 instead of turning into hours.
TEST(LockScreenLayout, TimeTexts) {
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"}, {65.9, "1:05"}, {-3, "0:00"}, {3600, "60:00"}, {59.999, "0:59"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(LockScreenLayout::time(seconds), text) << seconds;
}

TEST(OncePerSecondWhilePlaying, TicksOnlyWhilePlaying) {
    EXPECT_EQ(OncePerSecondWhilePlaying{true}.entries(100, false, 3),
              (std::vector<double>{100, 101, 102}));
    // With true as the second argument, even a playing clock gives its start time only, like a
    // paused one.
    EXPECT_EQ(OncePerSecondWhilePlaying{true}.entries(100, true, 3), std::vector<double>{100});
    EXPECT_EQ(OncePerSecondWhilePlaying{false}.entries(100, false, 3), std::vector<double>{100});
    EXPECT_TRUE(OncePerSecondWhilePlaying{false}.schedule().paused);
    EXPECT_FALSE(OncePerSecondWhilePlaying{true}.schedule().paused);
}

TEST(LockScreenCoverLayout, SizesForScreens) {
    const LockScreenCoverLayout with({1600, 1169}, true);
    // With lyrics the side is the smaller of 0.34 of the width and half the height: 544 against
    // 584.5 here, but 612 against 584.5 at width 1800.
    EXPECT_DOUBLE_EQ(with.artworkSide, 0.34 * 1600);
    EXPECT_DOUBLE_EQ(LockScreenCoverLayout({1800, 1169}, true).artworkSide, 0.5 * 1169);
    EXPECT_EQ(with.artworkCenter, (platform::Point{0.28 * 1600, 0.44 * 1169}));
    ASSERT_TRUE(with.lyricsFrame);
    EXPECT_DOUBLE_EQ(with.lyricsFrame->x, 800);
    EXPECT_DOUBLE_EQ(with.lyricsFrame->y, 0.44 * 1169 - with.artworkSide / 2) << "tops line up";
    EXPECT_DOUBLE_EQ(with.lyricsFrame->height, with.artworkSide);
    EXPECT_DOUBLE_EQ(with.lyricsScale, 1);
    // The scale matches height / 1169, held between 0.7 and 1.6: 900 gives 0.77, 700 would give
    // 0.60 and 2000 would give 1.71.
    EXPECT_NEAR(LockScreenCoverLayout({1440, 900}, true).lyricsScale, 0.77, 0.005);
    EXPECT_DOUBLE_EQ(LockScreenCoverLayout({1000, 700}, true).lyricsScale, 0.7);
    EXPECT_DOUBLE_EQ(LockScreenCoverLayout({3000, 2000}, true).lyricsScale, 1.6);
    const LockScreenCoverLayout without({2560, 1600}, false);
    EXPECT_DOUBLE_EQ(without.artworkSide, 520) << "a tall screen stops the artwork at 520";
    EXPECT_FALSE(without.lyricsFrame);
    EXPECT_EQ(without.artworkCenter, (platform::Point{1280, 640}));
}

TEST(LockScreenCoverWash, MadeOncePerPictureAndBlurred) {
    auto picture = std::make_shared<platform::Bitmap>(200, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            picture->setPixel(
                x, y, x < 100 ? platform::Rgba8{255, 0, 0, 255} : platform::Rgba8{0, 0, 255, 255});
    const auto wash = LockScreenCoverWash::image(picture);
    ASSERT_TRUE(wash);
    EXPECT_EQ(wash->width(), 48);
    EXPECT_EQ(wash->height(), 48);
    EXPECT_EQ(LockScreenCoverWash::image(picture), wash) << "the same picture reuses its wash";
    const auto middle = wash->pixel(24, 24);
    EXPECT_GT(middle.r, 60);
    EXPECT_GT(middle.b, 60) << "the two halves bleed into each other";
    EXPECT_GT(wash->pixel(0, 0).r, 200) << "edges are extended, not darkened";
    // A copy with equal pixels is still another picture. Asking for it pushes out the one kept
    // wash, so the first picture gets a new one afterwards. The old wash is still held here, so
    // the new one cannot share its address.
    auto other = std::make_shared<platform::Bitmap>(*picture);
    EXPECT_NE(LockScreenCoverWash::image(other), wash);
    EXPECT_NE(LockScreenCoverWash::image(picture), wash) << "going back makes the wash again";
}

TEST(LockScreenDateText, FollowsThePinnedLocaleAndZone) {
    const double date = 1'797'236'060; // 2026-12-14 08:14:20 UTC, a Monday
    const LockScreenDateText::Options us{.locale = "en_US", .timeZone = "America/New_York"};
    const LockScreenDateText::Options de{.locale = "de_DE", .timeZone = "Europe/Berlin"};
    EXPECT_EQ(LockScreenDateText::clockDate(date, us), "Mon, Dec 14");
    EXPECT_EQ(LockScreenDateText::clockTime(date, us), "3:14") << "no AM/PM marker";
    EXPECT_EQ(LockScreenDateText::clockTime(date, de), "09:14");
    EXPECT_EQ(LockScreenDateText::clockDate(date, de), "Mo., 14. Dez.");
    // Only the parts are looked for, which leaves their order and the separators between them
    // open.
    const auto cover = LockScreenDateText::coverTime(date, us);
    EXPECT_NE(cover.find("3:14"), std::string::npos) << cover;
    EXPECT_NE(cover.find("AM"), std::string::npos) << cover;
    EXPECT_NE(cover.find("Dec 14"), std::string::npos) << cover;
}

} // namespace
} // namespace tessaly
