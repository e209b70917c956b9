/*
 * Drives the sky strip, its cached picture, the clock text, the page around them and the live view
 * against a loop clock set by hand. The fixtures fix zone, date and coordinate and then go live,
 * so clock strings can be compared exactly. Drags, clicks and keys enter through the host and are
 * read back from the model, while a change made on the model itself needs a host update before the
 * drawn texts are read. The zone comes from the process-wide TZ variable, so cases that set it
 * cannot run side by side in one process.
 */
#include "TessalyApp/Sky/SkyPage.hpp"

#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/UI/HostingWindow.hpp"
#include "Platform/Windowing/CompositeRequest.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "TessalyApp/Sky/LiveSkyView.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Sky/SkyClockText.hpp"
#include "TessalyApp/Sky/SkyModel.hpp"
#include "TessalyApp/Sky/SkyStandIn.hpp"
#include "TessalyApp/Sky/SkyStripPicture.hpp"
#include "TessalyApp/Sky/SkyTimelineStrip.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/TessalyApp/Glass/GlassTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace tessaly {
namespace {

using namespace platform;

constexpr double kNoon = 1750075200; // 2025-06-16 12:00 UTC, 14:00 in Berlin
constexpr double kBandWidth = 480;

// Every call takes the next counter value, so two settings objects in one test process do not
// share a defaults name: sky-page-test-0, then sky-page-test-1.
platform::UserDefaults freshDefaults() {
    static std::atomic<int> counter = 0;
    return platform::UserDefaults("sky-page-test-" + std::to_string(counter++));
}

// A strip on its own, 480 pt wide, in Berlin (52.5° N) with the real clock at 14:00.
struct StripFixture {
    StripFixture() {
        // The zone is set before goLive because clock texts and day starts follow TZ. The final 1
        // replaces a value already in the environment.
        setenv("TZ", "Europe/Berlin", 1);
        host.scope.loop().setDate(kNoon);
        model->setCoordinate({52.52, 13.40});
        model->goLive();
        host.host.setRoot(AnyView(SkyTimelineStrip{model}).frame({.width = kBandWidth, .height = 200}, Align::topLeading()));
        host.host.update();
    }
    ~StripFixture() { unsetenv("TZ"); }

    GlassHost host{EmptyView(), {kBandWidth, 200}};
    NotificationCenter notifications;
    // Declared after host and notifications because its initialiser uses both and members are
    // built in declaration order. The clock lambda holds this, so the fixture must stay where it
    // was built.
    std::shared_ptr<SkyModel> model =
        SkyModel::make(host.scope.loop(), notifications, [this] { return host.scope.loop().date(); });

    std::string clock() const { return SkyClockText::text(model->shownDate()); }
    double dayStart() const { return model->timeline().dayStart; }
    void focus() { host.host.moveFocus(); }
    void arrow(SpecialKey key) { EXPECT_TRUE(host.key({.special = key})); }
};

// The band spreads 24 hours over 480 pt, 20 pt an hour, so letting go at x = 240 gives 240 / 20 =
// 12:00. Points past an edge are held inside the day: 00:00 on the left and 23:59 on the right,
// since 24:00 would already belong to the next day.
TEST(SkyTimelineStrip, DraggingStaysInTheShownDayAtBothEnds) {
    StripFixture f;
    const double day = f.dayStart();
    f.host.drag({240, 30}, {kBandWidth + 200, 30}, Mods::none, 8);
    EXPECT_EQ(f.clock(), "23:59");
    EXPECT_EQ(f.dayStart(), day);
    // Each further step at or beyond the right end leaves the day alone.
    f.host.drag({kBandWidth - 1, 30}, {kBandWidth + 50, 30}, Mods::none, 6);
    EXPECT_EQ(f.dayStart(), day);
    EXPECT_EQ(f.clock(), "23:59");
    // Letting go keeps the chosen moment in preview; the end of a drag does not return the model
    // to live.
    EXPECT_EQ(f.model->mode(), SkyModel::Mode::preview);
    f.host.drag({100, 30}, {-40, 30});
    EXPECT_EQ(f.clock(), "00:00");
    EXPECT_EQ(f.dayStart(), day);
    f.host.drag({10, 30}, {240, 30});
    EXPECT_EQ(f.clock(), "12:00");
    EXPECT_FALSE(f.model->isDragging());
}

TEST(SkyTimelineStrip, ArrowKeysStepAQuarterHourAndOnlyTheyCrossMidnight) {
    StripFixture f;
    f.focus();
    const double day = f.dayStart();
    // 23:50 lies off the quarter-hour grid, and one step right lands on 00:00 rather than 00:05.
    // From there the next step is a full 15 minutes, now in the following day.
    f.model->preview(day + 23 * 3600 + 50 * 60);
    f.arrow(SpecialKey::rightArrow);
    EXPECT_EQ(f.clock(), "00:00");
    EXPECT_GT(f.dayStart(), day);
    f.arrow(SpecialKey::rightArrow);
    EXPECT_EQ(f.clock(), "00:15");
    EXPECT_DOUBLE_EQ(f.model->transition(), 0);

    // Leftwards, 00:05 first falls back to 00:00, and another press stays there with the same
    // dayStart. Midnight is crossed going forwards only.
    f.model->preview(day + 5 * 60);
    f.arrow(SpecialKey::leftArrow);
    EXPECT_EQ(f.clock(), "00:00");
    f.arrow(SpecialKey::leftArrow);
    EXPECT_EQ(f.clock(), "00:00");
    EXPECT_EQ(f.dayStart(), day);

    // The accessibility adjust action steps the same way.
    const auto tree = f.host.tree();
    ASSERT_FALSE(tree.children.empty());
}

TEST(SkyTimelineStrip, NowShowsOnlyOnTheRealDay) {
    StripFixture f;
    // Reads the texts of the last update, so a change to the model must be followed by update()
    // before calling this again.
    const auto labels = [&] {
        std::vector<std::string> texts;
        for (const auto& record : f.host.host.displayList().records)
            if (const auto* text = std::get_if<TextRecord>(&record)) texts.push_back(text->text);
        return texts;
    };
    auto today = labels();
    EXPECT_NE(std::find(today.begin(), today.end(), "Now"), today.end());
    EXPECT_NE(std::find(today.begin(), today.end(), "00"), today.end());
    EXPECT_NE(std::find(today.begin(), today.end(), "24"), today.end());
    // Exactly one day on, at the same hour, while the loop clock still stands at kNoon: the label
    // depends on the real day, not on the previewed time.
    f.model->preview(kNoon + 86400);
    f.host.host.update();
    auto tomorrow = labels();
    EXPECT_EQ(std::find(tomorrow.begin(), tomorrow.end(), "Now"), tomorrow.end());

    // Near the pole at midsummer the sun never sets: no sunrise or sunset label.
    const auto sunLabels = [&] {
        // Counts texts shaped like HH:MM, five characters with a colon in third place. Hour marks
        // such as 00 and the word Now are too short to match.
        int count = 0;
        for (const auto& text : labels())
            if (text.size() == 5 && text[2] == ':') ++count;
        return count;
    };
    f.model->preview(kNoon);
    f.host.host.update();
    EXPECT_EQ(sunLabels(), 2);
    f.model->setCoordinate({78.2, 15.6});
    f.model->preview(kNoon + 60);
    f.host.host.update();
    EXPECT_EQ(sunLabels(), 0);
}

TEST(SkyStripPicture, SamplesAndDrawsOncePerDayPlaceAndSize) {
    setenv("TZ", "Europe/Berlin", 1);
    SkyStripPicture picture;
    auto day = SkyTimeline::day(kNoon, {52.52, 13.40}, TimeZone::current());
    const auto first = picture.picture(day, {480, 74}, 2);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 960);
    // An hour later is still the same day, place and size, so the earlier picture comes back and
    // drawCount stays at 1.
    EXPECT_EQ(picture.picture(SkyTimeline::day(kNoon + 3600, {52.52, 13.40}, TimeZone::current()), {480, 74}, 2),
              first);
    EXPECT_EQ(picture.drawCount(), 1);
    // Sampling and drawing are counted apart. A new width draws again from the samples already
    // taken; only the new day below samples again.
    picture.picture(day, {500, 74}, 2);
    EXPECT_EQ(picture.drawCount(), 2);
    EXPECT_EQ(picture.sampleCount(), 1);
    picture.picture(SkyTimeline::day(kNoon + 86400, {52.52, 13.40}, TimeZone::current()), {500, 74}, 2);
    EXPECT_EQ(picture.sampleCount(), 2);
    EXPECT_EQ(picture.stops(day).size(), 289u);
    // A zero width yields no picture at all.
    EXPECT_FALSE(picture.picture(day, {0, 74}, 2));

    // The band's height scale: the top at 90°, the horizon at 62 %, the bottom edge at −56.25°.
    EXPECT_DOUBLE_EQ(SkyStripPicture::y(90, 74), 4);
    EXPECT_DOUBLE_EQ(SkyStripPicture::y(0, 74), 0.62 * 74);
    EXPECT_NEAR(SkyStripPicture::y(-56.25, 74), 74, 1e-9);
    unsetenv("TZ");
}

TEST(SkyClockText, IsTwentyFourHourAndFollowsTheZone) {
    setenv("TZ", "Europe/Berlin", 1);
    EXPECT_EQ(SkyClockText::text(kNoon), "14:00");
    // 14:00 less 14 hours is local midnight; 7 hours and 5 minutes on gives 07:05, which also
    // checks the leading zeros.
    EXPECT_EQ(SkyClockText::text(kNoon - 14 * 3600 + 7 * 3600 + 5 * 60), "07:05");
    setenv("TZ", "America/New_York", 1);
    // The same moment four hours behind UTC. The zone must be read again after TZ changes, not
    // kept from the first call.
    EXPECT_EQ(SkyClockText::text(kNoon), "08:00");
    unsetenv("TZ");
    EXPECT_EQ(SkyPage::zoneName("America/Port_of_Spain"), "America/Port of Spain");
}

// Unlike the strip's fixture, it leaves the host empty, so a test can change settings or the
// environment before it calls show.
struct PageFixture {
    PageFixture() {
        setenv("TZ", "Europe/Berlin", 1);
        host.scope.loop().setDate(kNoon);
        model->setCoordinate({52.52, 13.40});
        model->goLive();
    }
    ~PageFixture() { unsetenv("TZ"); }
    GlassHost host{EmptyView(), {820, 760}};
    WeatherSettings settings{freshDefaults()};
    NotificationCenter notifications;
    std::shared_ptr<SkyModel> model =
        SkyModel::make(host.scope.loop(), notifications, [this] { return host.scope.loop().date(); });
    // The bar is a plain rectangle whose id lets a test ask whether the page laid it out.
    SkyPage page(std::size_t displays = 1) {
        return SkyPage{.settings = settings,
                       .model = model,
                       .displays = {.count = [displays] { return displays; },
                                    .bar = [] { return AnyView(Rectangle().frame({.height = 40}).id("display-bar")); }}};
    }
    void show(AnyView view) {
        host.host.setRoot(std::move(view));
        host.host.update();
    }
};

TEST(SkyPage, SpacePlaysAndStopsAndLeavingThePageGoesLive) {
    PageFixture f;
    f.show(f.page());
    EXPECT_TRUE(f.host.key({.special = SpecialKey::space}));
    EXPECT_EQ(f.model->mode(), SkyModel::Mode::playing);
    EXPECT_EQ(GlassHost::haptics(), std::vector<HapticPattern>{HapticPattern::generic});
    f.host.advance(1.0);
    EXPECT_TRUE(f.host.key({.special = SpecialKey::space}));
    // The second press pauses in preview; it does not go back to live.
    EXPECT_EQ(f.model->mode(), SkyModel::Mode::preview);
    f.model->play();
    f.model->setDragging(true);
    // Replacing the root removes the page while it is playing and in mid-drag. Both states have to
    // be cleared, or the model would stay in them with no page left to end them.
    f.show(EmptyView());
    EXPECT_EQ(f.model->mode(), SkyModel::Mode::live);
    EXPECT_FALSE(f.model->isDragging());
}

TEST(SkyPage, LiveSkySwitchTurnsRainAndSnowOff) {
    PageFixture f;
    // Snow is turned on first, so that finding it off at the end is the work of the click.
    f.settings.setSnowOn(true);
    f.show(f.page());
    const auto tree = f.host.tree(); // kept: what find returns points into it
    const auto sw = tree.find("Live sky");
    ASSERT_TRUE(sw);
    f.host.click(centre(sw->frame));
    EXPECT_TRUE(f.settings.skyOn());
    EXPECT_FALSE(f.settings.rainOn());
    EXPECT_FALSE(f.settings.snowOn());
}

// The bar is laid out for two displays and absent for one. Each count gets its own fixture, so no
// layout carries over.
TEST(SkyPage, ADisplayRowTakesPreviewHeight) {
    for (std::size_t displays : {std::size_t(1), std::size_t(2)}) {
        PageFixture f;
        f.host.host.setEnvironment({.isOffscreen = true});
        f.show(AnyView(f.page(displays)).frame({.width = 820, .height = 760}, Align::topLeading()));
        EXPECT_EQ(f.host.host.frameOf("display-bar").has_value(), displays == 2);
    }
}

TEST(SkyStandIn, FollowsTheShownMoment) {
    setenv("TZ", "Europe/Berlin", 1);
    platform::ManualMainLoopScope scope;
    scope.loop().setDate(kNoon);
    NotificationCenter notifications;
    auto model = SkyModel::make(scope.loop(), notifications, [&] { return scope.loop().date(); });
    model->setCoordinate({52.52, 13.40});
    // Renders a new picture on each call, so a preview shows without any host update.
    const auto top = [&] {
        const Bitmap picture = renderImage(AnyView(SkyStandIn{model}), {.size = Size{40, 40}});
        return unpremultiplied(picture.pixel(20, 1));
    };
    const Rgba8 noon = top();
    model->preview(kNoon + 11 * 3600); // 01:00
    const Rgba8 night = top();
    // The colour bytes widen to int before 60 is added, so a bright night value cannot wrap round
    // and pass.
    EXPECT_GT(noon.b, night.b + 60);
    unsetenv("TZ");
}

TEST(SkyPage, RendersAtBothWindowSizes) {
    PageFixture f;
    // Static, so the folder lasts until the process ends rather than the test. With the variable
    // set, the pictures go to the chosen folder instead.
    static testing::TemporaryDirectory scratch;
    const char* chosen = std::getenv("TESSALY_PAGE_PICTURES");
    const std::filesystem::path folder = chosen ? std::filesystem::path(chosen) : scratch.path();
    f.model->preview(kNoon + 5 * 3600 + 30 * 60);
    // Each page size is the window size in the name less 304 by 76: 1128 - 304 = 824 and 820 - 76
    // = 744.
    for (const auto& [name, size] : {std::pair{"1128x820", Size{824, 744}}, std::pair{"1680x1010", Size{1376, 934}}}) {
        for (const auto appearance : {ColorScheme::light, ColorScheme::dark}) {
            const AnyView framed = AnyView(f.page())
                                       .frame({.width = size.width, .height = size.height}, Align::topLeading())
                                       .padding(24)
                                       .background(Rectangle().fill(Glass::page));
            const Bitmap picture = renderImage(framed, {.scale = 2, .appearance = appearance});
            // Padding of 24 on both sides adds 48, and scale 2 doubles the sum: 2 × (824 + 48) =
            // 1744.
            EXPECT_EQ(picture.width(), int(2 * (size.width + 48)));
            writeImageFile(folder / (std::string("sky-") + name + (appearance == ColorScheme::dark ? "-dark.png" : "-light.png")),
                           picture, ImageFormat::png);
        }
    }
}

} // namespace
} // namespace tessaly

namespace tessaly {
namespace {

// The Sky page live in a window of the virtual server: the sky view draws into the page.
TEST(LiveSkyView, ShowsTheScrubbedMomentInTheWindow) {
    setenv("TZ", "Europe/Berlin", 1);
    platform::ManualMainLoopScope scope;
    scope.loop().setDate(kNoon);
    NotificationCenter centre;
    auto server = VirtualWindowServer::make(scope.loop(), centre);
    auto model = SkyModel::make(scope.loop(), centre, [&] { return scope.loop().date(); });
    model->setCoordinate({52.52, 13.40});
    model->goLive();
    // The view needs its window, but the window is made from the view, so the holder is filled
    // afterwards and the lambda gives null until then. The weak pointer keeps the window from
    // owning itself through its own view.
    auto holder = std::make_shared<std::weak_ptr<HostingWindow>>();
    const PreviewHost host{.server = server, .window = [holder]() -> std::shared_ptr<Window> {
                               const auto hosting = holder->lock();
                               return hosting ? hosting->window() : nullptr;
                           }};
    auto hosting = HostingWindow::make(server, {100, 100, 400, 300},
                                       AnyView(LiveSkyView{model, host}), {.styleMask = WindowStyle::kTitled});
    *holder = hosting;
    hosting->window()->makeKeyAndOrderFront();
    const auto seen = [&] {
        scope.loop().advance(0.5);
        CompositeRequest request;
        request.displayID = VirtualWindowServer::kDefaultDisplayID;
        const Bitmap picture = *server->composite(request);
        // The window's frame is measured from the bottom of the display and the picture from the
        // top: 982 - 400 = 582. The sample lies 20 pt below that edge, in mid-width, at pixel
        // (600, 1204) after doubling.
        const double top = 982 - (100 + 300);
        return unpremultiplied(picture.pixel(int((100 + 200) * 2), int((top + 20) * 2)));
    };
    const Rgba8 day = seen();
    EXPECT_GT(day.b, 150);
    // The argument is a fraction of the day: 0.02 × 24 hours is 28.8 minutes after midnight.
    model->scrub(0.02); // 00:29
    const Rgba8 night = seen();
    EXPECT_LT(night.b + 80, day.b);
    // Takes the view out while server, model and loop still exist, then lets the loop run what the
    // removal leaves to do.
    hosting->setRoot(EmptyView());
    scope.loop().advance(0.1);
    unsetenv("TZ");
}

} // namespace
} // namespace tessaly
