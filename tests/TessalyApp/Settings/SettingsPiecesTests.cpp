/*
 * Exercises the small parts of the settings window: section names, the title bar's double-click,
 * system facts, the tabbed outline, panel tabs and the sidebar card. Plain functions are fed
 * tables of input and compared with expected values. Tabs and the card are placed in a `GlassHost`
 * and driven by clicks and keys, with callbacks that count or log what acted. The graphics
 * processor lookup is the one piece that waits for work on another thread, so its test mixes a
 * manual clock with a bounded wait.
 */
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "TessalyApp/SettingsModels/AppInfo.hpp"
#include "TessalyApp/SettingsWindow/PanelTab.hpp"
#include "TessalyApp/SettingsModels/SettingsSection.hpp"
#include "TessalyApp/SettingsWindow/SidebarNowCard.hpp"
#include "TessalyApp/SettingsWindow/TabbedPanelShape.hpp"
#include "TessalyApp/SettingsWindow/TitleBarAction.hpp"
#include "tests/TessalyApp/Glass/GlassTestSupport.hpp"
#include "tests/Support/KeptPictures.hpp"

#include <filesystem>

namespace tessaly {
namespace {

using namespace platform;
using Shows = DisplayMiniature::Shows;

TEST(SettingsSection, RawValuesAreExactAndShortcutsFollowTheSidebar) {
    EXPECT_EQ(settingsSectionFromRawValue("lockScreen"), SettingsSection::lockScreen);
    // Text that differs in case, holds an extra space or is empty gives no section, not a default
    // one.
    for (const char* text : {"LockScreen", "lock Screen", "", "Info"}) EXPECT_FALSE(settingsSectionFromRawValue(text)) << text;
    EXPECT_EQ(SettingsSections::shortcut(SettingsSection::general), "7");
    EXPECT_EQ(SettingsSections::forShortcut("9"), std::nullopt);
    EXPECT_TRUE(SettingsSections::hasWeatherPreview(SettingsSection::weather));
    EXPECT_FALSE(SettingsSections::hasWeatherPreview(SettingsSection::sky));
}

TEST(TitleBarAction, FollowsTheDesktopsDoubleClickPreference) {
    // The settings arrive with their single quotes and are matched by exact case. An unknown
    // value, such as 'Minimize' with a capital, and a missing one both end in zoom.
    const std::pair<std::optional<std::string>, TitleBarAction> cases[] = {
        {"'minimize'", TitleBarAction::minimize}, {"'none'", TitleBarAction::none},
        {"'toggle-maximize'", TitleBarAction::zoom}, {"'Minimize'", TitleBarAction::zoom},
        {std::nullopt, TitleBarAction::zoom},
    };
    for (const auto& [setting, action] : cases) {
        EXPECT_EQ(TitleBarActions::from(setting), action) << setting.value_or("none");
        // `current` takes the reader as a function, so the test can supply a setting without
        // asking the desktop.
        EXPECT_EQ(TitleBarActions::current([setting] { return setting; }), action);
    }
}

TEST(AppInfo, NamesTheSystemFromOsReleaseAndTheKernel) {
    // PRETTY_NAME wins over NAME. Without it, NAME and VERSION_ID are joined, as in "Fedora 40",
    // and an empty file leaves plain "Linux". The kernel follows the dot only when it is known.
    EXPECT_EQ(AppInfo::systemVersion("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "6.1.0"),
              "Debian GNU/Linux 12 (bookworm) · 6.1.0");
    EXPECT_EQ(AppInfo::systemVersion("# comment\nNAME=Fedora\nVERSION_ID=40\n", std::nullopt), "Fedora 40");
    EXPECT_EQ(AppInfo::systemVersion("", "6.8"), "Linux · 6.8");
    EXPECT_FALSE(AppInfo::version().empty());
    EXPECT_FALSE(AppInfo::build().empty());
    EXPECT_FALSE(AppInfo::gpuName().empty());
}

// The Info page's graphics processor row: the name is looked up off the main thread a moment
// after the page asks and published on the main loop; a lookup let go of before it starts
// leaves nothing running.
TEST(AppInfo, TheGpuNameArrivesOnTheMainLoopAfterThePageAsked) {
    platform::ManualMainLoopScope scope;
    auto dropped = GpuNameLookup::make(scope.loop());
    // The clock has not moved yet, so the delayed start is still pending when the last reference
    // goes.
    dropped.reset();
    const auto lookup = GpuNameLookup::make(scope.loop());
    int changes = 0;
    auto watch = lookup->objectWillChange.sink([&] { ++changes; });
    // A name found earlier in the same process is known at once, so the checks on delay and
    // notification only apply when this lookup is the first. This keeps the test independent of
    // the order tests run in.
    if (!lookup->name()) {
        scope.loop().advance(0.1);
        EXPECT_FALSE(lookup->name()) << "looked up while the page was still being laid out";
        scope.loop().advance(1);
        // Advancing the manual clock only gets the lookup started; its answer comes from another
        // thread, so the loop has to be run until it is delivered, with a limit in case it never
        // is.
        EXPECT_TRUE(scope.loop().runUntil([&] { return lookup->name().has_value(); }, 60));
        EXPECT_EQ(changes, 1);
    }
    ASSERT_TRUE(lookup->name());
    EXPECT_EQ(*lookup->name(), AppInfo::gpuName());
    EXPECT_EQ(GpuNameLookup::make(scope.loop())->name(), lookup->name()) << "a second lookup finds it known";
}

// Where the outline's tab sits, read from the path: the first point is the middle of the tab's
// top edge, whatever the corners do.
TEST(TabbedPanelShape, PlacesTheTabAndSharpensDegenerateCorners) {
    const Rect bounds{0, 0, 400, 300};
    const auto start = [&](const TabbedPanelShape& shape) { return shape.path(bounds).elements().front().points[0]; };
    // The middle of the tab is its offset plus 75: 0 gives 75 and 100 gives 175. A negative offset
    // is held at 0, so -20 also gives 75.
    EXPECT_EQ(start({.tabOffset = 0}), (Point{75, 0}));
    EXPECT_EQ(start({.tabOffset = -20}), (Point{75, 0}));
    EXPECT_EQ(start({.tabOffset = 100}), (Point{175, 0}));
    // Sharp, flat and right-edge tabs still make one closed outline.
    for (const TabbedPanelShape shape : {TabbedPanelShape{.radius = 0.4}, TabbedPanelShape{.tabHeight = 0},
                                         TabbedPanelShape{.tabOffset = 250}}) {
        // At offset 250 the tab's middle is 325, which leaves 75 up to the right edge at 400. No
        // point may pass either side; the 0.001 only allows for rounding.
        const Path path = shape.path(bounds);
        ASSERT_FALSE(path.isEmpty());
        EXPECT_EQ(path.elements().back().verb, Path::Verb::close);
        for (const auto& element : path.elements())
            for (const Point p : element.points) EXPECT_TRUE(p.x >= -0.001 && p.x <= 400.001) << p.x;
    }
}

// A tab press acts once with a tick; the selected tab, and its shortcut, do nothing; a lone tab
// has no shortcut in its tooltip.
TEST(PanelTab, OnlyAnUnselectedTabActs) {
    int presses = 0;
    const PanelTab presets{.title = "Presets", .shortcut = "2", .action = [&] { ++presses; }};
    EXPECT_EQ(presets.tooltip(), "Presets (Ctrl+Alt+2)");
    GlassHost host(AnyView(presets).frame(Frame::size(150, 44)), {150, 44});
    host.click({75, 22});
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(GlassHost::haptics(), std::vector<HapticPattern>{HapticPattern::generic});
    // The copy keeps the same action and so the same counter: a selected tab that acted would push
    // `presses` to 2.
    PanelTab selected = presets;
    selected.isSelected = true;
    GlassHost chosen(AnyView(selected).frame(Frame::size(150, 44)), {150, 44});
    chosen.click({75, 22});
    // The click and the shortcut are separate ways in, so both are tried; `option` is the Alt of
    // the tooltip.
    chosen.key({.characters = "2", .modifiers = Mods::control | Mods::option});
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(GlassHost::haptics().empty());
    EXPECT_EQ((PanelTab{.title = "Sky", .isSelected = true, .isOnly = true, .shortcut = "1"}.tooltip()), "Sky");
}

SidebarNowCard::Showing wallpaper(std::string title) { return {.kind = Shows::wallpaper, .title = std::move(title)}; }

TEST(SidebarNowCard, ListsWhatEachDisplayShowsOnce) {
    using D = SidebarNowCard::Display;
    struct Case {
        const char* name;
        std::vector<D> displays;
        std::set<std::string> off, skyOff;
        bool wallpaperOn, skyOn;
        std::vector<std::string> titles;
    };
    // A display without a wallpaper shows the sky if that is on and not switched off for it, else
    // the user's own picture. In the third row A gives "Live sky" and B, listed in `skyOff`, gives
    // "Your wallpaper". A display listed in `off` adds nothing, even with both features on, and
    // equal showings are listed once, in display order.
    const Case cases[] = {
        {"one wallpaper", {{"A", wallpaper("Aurora")}}, {}, {}, true, false, {"Aurora"}},
        {"the same on two", {{"A", wallpaper("Aurora")}, {"B", wallpaper("Aurora")}}, {}, {}, true, false, {"Aurora"}},
        {"sky off on the second", {{"A", {}}, {"B", {}}}, {}, {"B"}, false, true, {"Live sky", "Your wallpaper"}},
        {"wallpaper off", {{"A", wallpaper("Aurora")}}, {}, {}, false, false, {"Your wallpaper"}},
        {"every display off", {{"A", wallpaper("Aurora")}}, {"A"}, {}, true, true, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> titles;
        for (const auto& showing : SidebarNowCard::showings(c.displays, c.off, c.skyOff, c.wallpaperOn, c.skyOn))
            titles.push_back(showing.title);
        EXPECT_EQ(titles, c.titles) << c.name;
    }
    SidebarNowCard card{.perDisplay = {{.kind = Shows::sky, .title = "Live sky"}, {.kind = Shows::own, .title = "Your wallpaper"}},
                        .wallpaperText = "Aurora",
                        .weatherText = "Rain"};
    // The line joins the entries of `perDisplay`; once that list is cleared below, it falls back
    // to `wallpaperText`.
    EXPECT_EQ(card.desktopLine(), "Live sky · Your wallpaper");
    EXPECT_EQ(card.soundLine(), "Rain");
    card.station = "Lo-fi";
    EXPECT_EQ(card.soundLine(), "Rain · ♪ Lo-fi");
    card.perDisplay.clear();
    EXPECT_EQ(card.desktopLine(), "Aurora");
    // When the lock screen picture cannot be put back exactly, the tooltip has to tell the user to
    // pick it again.
    card.canRestoreExactly = false;
    EXPECT_NE(card.lockScreenTooltip().find("pick it again"), std::string::npos);
}

// The summary opens the Now page; the switches below the divider do their own thing only.
TEST(SidebarNowCard, TheSummaryOpensNowAndTheSwitchesActAlone) {
    int opened = 0;
    std::vector<std::string> calls;
    const SidebarNowCard card{.perDisplay = {wallpaper("Aurora")},
                              .wallpaperText = "Aurora",
                              .weatherText = "Rain",
                              .wallpaperOn = true,
                              .isFavorite = false,
                              .action = [&] { ++opened; },
                              .setWallpaperOn = [&](bool on) { calls.push_back(on ? "on" : "off"); },
                              .toggleFavorite = [&] { calls.push_back("star"); },
                              .setFollowsPreset = [&](bool on) { calls.push_back(on ? "presets" : "no presets"); },
                              .setFollowsTime = [&](bool on) { calls.push_back(on ? "time" : "no time"); },
                              .setLockScreenOn = [&](bool on) { calls.push_back(on ? "lock" : "no lock"); }};
    GlassHost host(AnyView(card).frame({.width = 240}), {240, 320});
    const auto tree = host.tree();
    const auto press = [&](std::string_view label) {
        // The tree is read anew for each press because the one before may have changed the card.
        // Labels must match in full and the first match is clicked; a missing label is recorded as
        // a failure without ending the test.
        const auto all = host.tree();
        for (const auto* e : all.flattened())
            if (e->label == label) return host.click(centre(e->frame));
        ADD_FAILURE() << label;
    };
    press("On your desktop");
    EXPECT_EQ(opened, 1);
    for (const char* label : {"Add to favorites", "Presets", "Time", "Lock Screen"}) press(label);
    // The switches start off, so one press each passes true and logs the "on" word; the order of
    // the log is the order of the presses.
    EXPECT_EQ(calls, (std::vector<std::string>{"star", "presets", "time", "lock"}));
    // Still one: a press on a switch must not also reach the summary's action.
    EXPECT_EQ(opened, 1);

    // The card is drawn a second time without the host; 240 plus 12 of padding on each side makes
    // 264 points, or 528 pixels across.
    const Bitmap picture = renderImage(AnyView(card).frame({.width = 240}).padding(12), {.scale = 2});
    testing::keepPicture("sidebar-now-card.png", picture);
}

// Where the desktop shows only the picture, or nothing, the card's heading says so instead of "On
// your desktop", and still opens the Now page.
TEST(SidebarNowCard, SaysWhatTheDesktopCannotShow) {
    using Reach = NowText::DesktopReach;
    for (const auto& [reach, heading] : std::vector<std::pair<Reach, std::string>>{
             {Reach::everything, "On your desktop"},
             {Reach::picture, "Only the picture shows here"},
             {Reach::nothing, "This desktop cannot show it"}}) {
        int opened = 0;
        const SidebarNowCard card{.perDisplay = {wallpaper("Aurora")},
                                  .wallpaperText = "Aurora",
                                  .weatherText = "Rain",
                                  .reach = reach,
                                  .action = [&] { ++opened; }};
        GlassHost host(AnyView(card).frame({.width = 240}), {240, 320});
        const platform::AccessibilityElement* summary = nullptr;
        // Kept in a local because `summary` points into it and is used after the loop.
        const auto tree = host.tree();
        for (const auto* e : tree.flattened()) {
            if (e->label == heading) summary = e;
            // With a reduced reach, no element at all may still carry the usual heading, so a card
            // showing both texts fails too.
            EXPECT_TRUE(reach == Reach::everything || e->label != "On your desktop") << heading;
        }
        ASSERT_TRUE(summary) << heading;
        host.click(centre(summary->frame));
        // The heading changes with the reach but the action does not: one click opens the page
        // once in all three cases.
        EXPECT_EQ(opened, 1) << heading;
    }
}

} // namespace
} // namespace tessaly
