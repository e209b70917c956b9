#include "TessalyEngine/Sky/SkyView.hpp"

#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "TessalyEngine/Sky/Meteor.hpp"
#include "TessalyEngine/Sky/SkyPalette.hpp"
#include "tests/Support/KeptPictures.hpp"
#include "tests/TessalyEngine/Sky/SkyTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

namespace tessaly {
namespace {

using namespace platform;
using testing::kParis;
using testing::morningWithElevation;

const Bitmap* shownBitmap(const Layer& layer) {
    const auto* bitmap = std::get_if<std::shared_ptr<const Bitmap>>(&layer.contents());
    return bitmap ? bitmap->get() : nullptr;
}

// A sky view filling a desktop-level window on one screen of the virtual server.
struct SkyViewTest : ::testing::Test {
    testing::SkyServer desk;
    std::shared_ptr<Window> window;
    std::shared_ptr<SkyView> view;

    void place(Rect frame, double scale) {
        desk.server->setScreens({testing::SkyServer::screen(1, frame, scale)});
        window = std::make_shared<Window>(desk.server, frame);
        window->setLevel(WindowLevel::kDesktop);
        view = SkyView::make({0, 0, frame.width, frame.height}, 7, desk.server->animationContext());
        window->contentLayer()->addSublayer(view->layer());
        view->setWindow(window);
        window->orderFrontRegardless();
    }

    void showElevation(double elevation, double transition = 0) {
        view->show(morningWithElevation(elevation), kParis, transition);
    }
};

TEST_F(SkyViewTest, DrawsOnlyOnceItHasAMomentAndASize) {
    // Outside a window: scale 2, the sharp picture at once, and no meteors.
    view = SkyView::make({}, 7, desk.server->animationContext());
    view->show(morningWithElevation(10), kParis, 0);
    EXPECT_EQ(view->pictureWidth(), 0);
    EXPECT_EQ(shownBitmap(*view->pictureLayer()), nullptr);

    view->setFrame({0, 0, 300, 150});
    ASSERT_NE(shownBitmap(*view->pictureLayer()), nullptr);
    EXPECT_EQ(view->pictureWidth(), 600);
    EXPECT_EQ(shownBitmap(*view->pictureLayer())->height(), 300);
    EXPECT_FALSE(view->hasPendingSharpen());
    EXPECT_FALSE(view->hasMeteorTimer());
    EXPECT_EQ(view->builtSize(), (Size{300, 150}));
    EXPECT_EQ(view->starSheet()->pixelWidth(), 600);

    // A new size lays out again and rebuilds the stars for it.
    view->setFrame({0, 0, 200, 150});
    EXPECT_EQ(view->builtSize(), (Size{200, 150}));
    EXPECT_EQ(view->pictureWidth(), 400);
}

TEST_F(SkyViewTest, PlainUpdatesShowAQuickPictureAndOnlyTheLastGetsSharpened) {
    place({0, 0, 800, 500}, 2);
    showElevation(5);
    EXPECT_EQ(view->pictureWidth(), SkyView::quickPictureWidth);
    EXPECT_TRUE(view->hasPendingSharpen());

    desk.loop.advance(0.1);
    showElevation(6);
    const auto secondScene = view->scene();
    desk.loop.advance(0.15); // past the first update's pass, which was cancelled
    EXPECT_EQ(shownBitmap(*view->pictureLayer())->width(), SkyView::quickPictureWidth);
    desk.loop.advance(0.06);
    EXPECT_EQ(shownBitmap(*view->pictureLayer())->width(), SkyView::sharpPictureWidth);
    EXPECT_EQ(view->scene(), secondScene);
    EXPECT_FALSE(view->hasPendingSharpen());

    // A fade draws the sharp picture at once and cross-fades to it.
    showElevation(7, 2);
    EXPECT_EQ(shownBitmap(*view->pictureLayer())->width(), SkyView::sharpPictureWidth);
    EXPECT_FALSE(view->hasPendingSharpen());
    EXPECT_TRUE(view->pictureLayer()->hasAnimation("picture") || view->pictureLayer()->fadeState());
    desk.loop.advance(1);
    ASSERT_TRUE(view->pictureLayer()->fadeState());
    EXPECT_GT(view->pictureLayer()->fadeState()->progress, 0.3);
}

// A later moment shown with a transition is faded to only when its picture looks different: the
// clock's next moment on a clear night changes nothing one could see, so nothing is drawn for
// seconds; ten minutes of a morning move the sun and the clouds, and the sky fades.
TEST_F(SkyViewTest, ALaterMomentFadesInOnlyWhenItsPictureLooksDifferent) {
    struct Case {
        const char* name;
        double elevation, later;
        bool fades;
    };
    for (const auto& c : {Case{"clear night, 20 s on", -40, 20, false}, Case{"morning, 10 min on", 8, 600, true}}) {
        place({0, 0, 400, 300}, 1);
        const double date = morningWithElevation(c.elevation);
        view->show(date, kParis, 0);
        desk.loop.advance(0.3); // past the sharp pass
        const Bitmap* before = shownBitmap(*view->pictureLayer());
        view->show(date + c.later, kParis, 2);
        desk.loop.advance(0.5);
        EXPECT_EQ(view->pictureLayer()->fadeState().has_value(), c.fades) << c.name;
        EXPECT_NE(shownBitmap(*view->pictureLayer()), before) << c.name << ": the new moment's picture shows";
        EXPECT_EQ(shownBitmap(*view->pictureLayer())->width(), 400) << c.name;
    }
}

TEST_F(SkyViewTest, DiscImageIsRemadeOnlyForANewSizeOrQuarterDegree) {
    place({0, 0, 400, 300}, 2);
    struct Case {
        double elevation;
        bool remade;
    };
    // 12.2 and 12.3 are 48.8 and 49.2 quarter degrees, both 49; 12.4 is 49.6, so 50.
    const Case cases[] = {{12.2, true}, {12.3, false}, {12.4, true}, {-5, true}};
    const Bitmap* previous = nullptr;
    for (const auto& c : cases) {
        showElevation(c.elevation);
        const Bitmap* disc = shownBitmap(*view->discLayer());
        ASSERT_NE(disc, nullptr);
        EXPECT_EQ(disc != previous, c.remade) << c.elevation;
        previous = disc;
    }
    // The disc at -5 is 4 x 0.028 x 300 points at scale 2, flattened by 8 % near the horizon.
    EXPECT_EQ(view->discKey(), "67--20");
    EXPECT_NEAR(view->discLayer()->bounds().width, 33.6, 1e-9);
    EXPECT_NEAR(view->discLayer()->bounds().height, 33.6 * 0.92, 1e-9);
    EXPECT_EQ(view->discLayer()->opacity(), 0); // the sun is hidden from -3 down

    // A fade cross-fades from the disc on show to the new one.
    const Bitmap* before = shownBitmap(*view->discLayer());
    showElevation(-2, 2);
    ASSERT_NE(shownBitmap(*view->discLayer()), before);
    const auto fade = view->discLayer()->fadeState();
    ASSERT_TRUE(fade);
    const auto* from = std::get_if<std::shared_ptr<const Bitmap>>(&fade->from);
    ASSERT_NE(from, nullptr);
    EXPECT_EQ(from->get(), before);
}

TEST_F(SkyViewTest, StarsFollowTheSunAndTwinkleOnlyAtNight) {
    place({0, 0, 400, 300}, 1);
    showElevation(10);
    EXPECT_EQ(shownBitmap(*view->starLayer()), nullptr);
    EXPECT_FALSE(view->twinklesRunning());

    // At -8 only the brighter tiers show; at -30 all of them.
    showElevation(-8);
    EXPECT_EQ(view->tierVisibility()[0], 0);
    EXPECT_EQ(view->tierVisibility()[5], 1);
    EXPECT_TRUE(view->twinklesRunning());
    showElevation(-30);
    for (double visibility : view->tierVisibility()) EXPECT_EQ(visibility, 1);

    const Bitmap before = *shownBitmap(*view->starLayer());
    desk.loop.advance(1.3);
    EXPECT_FALSE(*shownBitmap(*view->starLayer()) == before) << "twinkling stars change the sheet";

    // Daylight stops the twinkles and empties the sheet.
    showElevation(0);
    EXPECT_FALSE(view->twinklesRunning());
    EXPECT_EQ(shownBitmap(*view->starLayer()), nullptr);
}

TEST_F(SkyViewTest, ReduceMotionStopsTwinklesAndMeteorsUntilSwitchedOff) {
    place({0, 0, 400, 300}, 1);
    showElevation(-30);
    EXPECT_TRUE(view->twinklesRunning());
    EXPECT_TRUE(view->hasMeteorTimer());

    desk.server->setReduceMotion(true);
    EXPECT_FALSE(view->twinklesRunning());
    EXPECT_FALSE(view->hasMeteorTimer());
    showElevation(-31);
    EXPECT_FALSE(view->hasMeteorTimer());

    desk.server->setReduceMotion(false);
    EXPECT_TRUE(view->twinklesRunning());
    EXPECT_TRUE(view->hasMeteorTimer());

    // Motion off does the same; in daylight only meteors are scheduled (they wait for the stars).
    view->setMotion(false);
    EXPECT_FALSE(view->twinklesRunning());
    EXPECT_FALSE(view->hasMeteorTimer());
    view->setMotion(true);
    showElevation(10);
    EXPECT_FALSE(view->twinklesRunning());
    EXPECT_TRUE(view->hasMeteorTimer());
}

TEST_F(SkyViewTest, MeteorsFlyOnlyUnderBrightStars) {
    place({0, 0, 400, 300}, 1);
    showElevation(-30);
    const double delay = *view->meteorTimerDelay();
    EXPECT_GE(delay, 40);
    EXPECT_LE(delay, 90);
    desk.loop.advance(delay + 0.01);
    ASSERT_EQ(view->meteorLayer()->sublayers().size(), 1u);
    EXPECT_TRUE(view->meteorLayer()->sublayers()[0]->hasAnimation("meteor"));
    EXPECT_TRUE(view->hasMeteorTimer());
    desk.loop.advance(1); // every flight is over within 0.9 s
    EXPECT_TRUE(view->meteorLayer()->sublayers().empty());

    // With the stars half visible an attempt launches nothing but the next one is set.
    view->setMeteorInterval(MeteorSchedule::Interval{5, 5});
    showElevation(-8);
    EXPECT_NEAR(view->starVisibility(), 0.5, 1e-6);
    EXPECT_NEAR(*view->meteorTimerDelay(), 5, 1e-9);
    desk.loop.advance(7);
    EXPECT_TRUE(view->meteorLayer()->sublayers().empty());
    EXPECT_TRUE(view->hasMeteorTimer());

    view->setMeteorInterval(std::nullopt);
    EXPECT_FALSE(view->hasMeteorTimer());
    showElevation(-30);
    desk.loop.advance(100);
    EXPECT_FALSE(view->hasMeteorTimer());
    EXPECT_TRUE(view->meteorLayer()->sublayers().empty());
}

TEST_F(SkyViewTest, MeteorStreakFliesFromItsStartAlongItsAngle) {
    place({0, 0, 400, 200}, 1);
    showElevation(-30);
    // Down and to the right with y up: on screen (y down) it moves right and down.
    view->launchMeteor({.x = 0.5, .y = 0.75, .angle = -std::numbers::pi / 4, .length = 0.1, .duration = 1,
                        .brightness = 1});
    ASSERT_EQ(view->meteorLayer()->sublayers().size(), 1u);
    const auto streak = view->meteorLayer()->sublayers()[0];
    const double reach = 1.5 * 40 * std::cos(std::numbers::pi / 4);
    EXPECT_NEAR(streak->presentationPosition().x, 200, 1e-6);
    EXPECT_NEAR(streak->presentationPosition().y, 50, 1e-6);
    EXPECT_NEAR(streak->rotation(), std::numbers::pi / 4, 1e-12);
    EXPECT_NEAR(streak->presentationBounds().width, 6, 1e-6); // starts at 15 % of its length
    desk.loop.advance(0.6);
    EXPECT_NEAR(streak->presentationBounds().width, 40, 1e-6);
    EXPECT_NEAR(streak->presentationOpacity(), 1, 1e-9);
    desk.loop.advance(0.3999);
    EXPECT_NEAR(streak->presentationPosition().x, 200 + reach, 0.1);
    EXPECT_NEAR(streak->presentationPosition().y, 50 + reach, 0.1);
    desk.loop.advance(0.01);
    EXPECT_TRUE(view->meteorLayer()->sublayers().empty());
}

TEST_F(SkyViewTest, AnOccludedWindowPausesOnlyWhenAsked) {
    place({0, 0, 400, 300}, 1);
    showElevation(-30);
    OtherWindow cover;
    cover.info.bounds = Rect{0, 0, 400, 300};
    cover.info.layer = 0;
    desk.server->addOtherWindow(cover);
    EXPECT_TRUE(view->isOccluded());
    EXPECT_TRUE(view->twinklesRunning());

    view->setPausesWhenOccluded(true);
    EXPECT_FALSE(view->twinklesRunning());
    EXPECT_FALSE(view->hasMeteorTimer());

    desk.server->setOtherWindows({});
    EXPECT_FALSE(view->isOccluded());
    EXPECT_TRUE(view->twinklesRunning());
    EXPECT_TRUE(view->hasMeteorTimer());
}

TEST_F(SkyViewTest, CompositesADayAndWritesItForPeopleToSee) {
    place({0, 0, 640, 400}, 1);
    view->setCloudCover(0.5);
    const auto morning = [](double hour) { return testing::utc(2024, 12, 21, 0) + hour * 3600; };
    struct Moment {
        const char* name;
        double date;
    };
    const Moment moments[] = {{"night", morning(1)}, {"sunrise", morning(7.9)}, {"noon", morning(11.85)},
                              {"dusk", morning(16.6)}};
    for (const auto& moment : moments) {
        view->show(moment.date, kParis, 0);
        desk.loop.advance(0.3); // the sharp pass
        const auto picture = desk.composite(1);
        ASSERT_TRUE(picture);
        testing::keepPicture(std::string("sky-") + moment.name + ".png", *picture);
        const auto top = unpremultiplied(picture->pixel(320, 20));
        const double elevation = Solar::position(moment.date, kParis.latitude, kParis.longitude).elevation;
        if (elevation > 10) {
            EXPECT_GT(top.b, top.r + 60) << moment.name << ": a blue day sky";
        } else if (elevation < -18) {
            EXPECT_LT(top.b, 40) << moment.name << ": a dark night sky";
            // Stars stand out of the dark upper half.
            int bright = 0;
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 640; ++x)
                    if (unpremultiplied(picture->pixel(x, y)).g > 90) ++bright;
            EXPECT_GT(bright, 20) << moment.name;
        }
    }
}

} // namespace
} // namespace tessaly
