#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "tests/TessalyApp/Glass/GlassTestSupport.hpp"
#include "tests/TessalyApp/SettingsWindow/SettingsTestSupport.hpp"
#include "TessalyApp/SettingsWindow/WindowControls.hpp"
#include "tests/Support/KeptPictures.hpp"

#include <algorithm>
#include <filesystem>

namespace tessaly {
namespace {

using namespace platform;
using testing::SettingsFixture;

// The window as the documentation shows it: General and Info, at both picture sizes, light and
// dark. With TESSALY_RENDER_DIR set the pictures are kept there for people to look at.
TEST(SettingsView, RendersGeneralAndInfoAtBothSizesLightAndDark) {
    ManualMainLoopScope scope;
    for (const auto section : {SettingsSection::general, SettingsSection::info})
        for (const Size size : {Size{1128, 820}, Size{1680, 1010}}) {
            Bitmap pictures[2];
            for (const auto appearance : {ColorScheme::light, ColorScheme::dark}) {
                SettingsFixture f;
                const Bitmap picture = renderImage(f.view(section, true, size), {.scale = 1, .appearance = appearance});
                ASSERT_EQ(picture.width(), int(size.width));
                ASSERT_EQ(picture.height(), int(size.height));
                const bool dark = appearance == ColorScheme::dark;
                testing::keepPicture("settings-" + std::string(rawValue(section)) + "-" +
                                         std::to_string(int(size.width)) + (dark ? "-dark.png" : "-light.png"),
                                     picture);
                pictures[dark] = picture;
            }
            // The page background follows the appearance: light is bright, dark is dark.
            const auto light = pictures[0].pixel(int(size.width) - 6, int(size.height) - 4);
            const auto dark = pictures[1].pixel(int(size.width) - 6, int(size.height) - 4);
            EXPECT_GT(int(light.r) + light.g + light.b, 3 * 180) << rawValue(section);
            EXPECT_LT(int(dark.r) + dark.g + dark.b, 3 * 80) << rawValue(section);
        }
}

} // namespace
} // namespace tessaly

namespace tessaly {
namespace {

using namespace platform;
using testing::SettingsFixture;

// The root over the fixture in a host of its own, as the window shows it.
struct RootHost : GlassHost {
    explicit RootHost(SettingsFixture& f, SettingsSection section = SettingsSection::now, bool sidebarOpen = true)
        : GlassHost(AnyView(f.view(section, sidebarOpen)), {1128, 820}) {}
    AccessibilityElement last;
    // The first element whose label holds `label` (and that has `trait`).
    const AccessibilityElement* find(std::string_view label, AccessibilityTraits trait = AccessibilityTraits::none) {
        last = tree();
        for (const auto* e : last.flattened())
            if (e->label.find(label) != std::string::npos && (trait == AccessibilityTraits::none || e->hasTrait(trait)))
                return e;
        return nullptr;
    }
    // Clicks near the leading end of the element (a collapsed sidebar item shows only its start).
    void press(std::string_view label, AccessibilityTraits trait = AccessibilityTraits::none) {
        const auto* element = find(label, trait);
        ASSERT_NE(element, nullptr) << label;
        const Rect r = element->frame;
        click({r.x + std::min(r.width / 2, 14.0), r.y + r.height / 2});
    }
};

// Control and the section's place in the sidebar select it, the upper group first; the same write
// reaches the tracker as a click does. A digit no section has does nothing.
TEST(SettingsView, EverySectionAnswersToItsControlDigit) {
    SettingsFixture f;
    RootHost host(f);
    EXPECT_EQ(f.tracker->section(), SettingsSection::now); // written on first appearance
    const std::pair<const char*, SettingsSection> cases[] = {
        {"2", SettingsSection::weather}, {"3", SettingsSection::sky},       {"4", SettingsSection::wallpaper},
        {"5", SettingsSection::lockScreen}, {"6", SettingsSection::sound},  {"7", SettingsSection::general},
        {"8", SettingsSection::info},     {"1", SettingsSection::now},
    };
    for (const auto& [digit, section] : cases) {
        EXPECT_TRUE(host.key({.characters = digit, .modifiers = Mods::control})) << digit;
        host.advance(1);
        EXPECT_EQ(f.tracker->section(), section) << digit;
        // The panel's chosen tab names the section (the gallery's first tab is "Wallpapers").
        EXPECT_NE(host.find(SettingsSections::title(section), AccessibilityTraits::header), nullptr) << digit;
    }
    EXPECT_FALSE(host.key({.characters = "9", .modifiers = Mods::control}));
    EXPECT_EQ(f.tracker->section(), SettingsSection::now);

    // The sidebar closed to a rail: the items keep their shortcuts and take clicks.
    host.press("Hide sidebar");
    host.advance(1);
    host.key({.characters = "8", .modifiers = Mods::control});
    EXPECT_EQ(f.tracker->section(), SettingsSection::info);
    host.press("General", AccessibilityTraits::button);
    EXPECT_EQ(f.tracker->section(), SettingsSection::general);
}

// Sections without their page yet show a placeholder; a section's tabs switch with Control-Alt
// and the number, and pressing the chosen tab changes nothing.
TEST(SettingsView, TabsSwitchAndLaterPagesShowAPlaceholder) {
    SettingsFixture f;
    RootHost host(f, SettingsSection::weather);
    EXPECT_NE(host.find("This page is not part of this build yet.", AccessibilityTraits::none), nullptr);
    ASSERT_NE(host.find("Weather", AccessibilityTraits::header), nullptr);
    host.key({.characters = "2", .modifiers = Mods::control | Mods::option});
    host.advance(1);
    EXPECT_NE(host.find("Presets", AccessibilityTraits::header), nullptr);
    EXPECT_EQ(host.find("Weather", AccessibilityTraits::header), nullptr);
    GlassHost::haptics();
    HapticFeedbackPerformer::defaultPerformer().clear();
    host.press("Presets", AccessibilityTraits::header);
    EXPECT_TRUE(GlassHost::haptics().empty());
}

TEST(SettingsView, TheFirstTabStartsRightOfTheToggleWhenTheSidebarIsClosed) {
    EXPECT_EQ(SettingsView::tabOffset(true, 80), 0);
    EXPECT_EQ(SettingsView::tabOffset(false, 80), 62);
    EXPECT_EQ(SettingsView::tabOffset(false, 10), 0);
}

// Switching 120 Hz on asks first; Return enables, Escape and a click beside the card cancel, and
// while the card is up the window behind it does not react. Off returns to the mode from before.
TEST(SettingsView, TheDisplayRateIsConfirmedAndSwitchingItOffRestoresTheEarlierMode) {
    SettingsFixture f;
    f.settings.setFrameRate(FrameRateMode::sixty);
    RootHost host(f, SettingsSection::general);
    host.press("120 Hz", AccessibilityTraits::toggle);
    ASSERT_NE(host.find("Turn on 120 Hz", AccessibilityTraits::modal), nullptr);
    EXPECT_FALSE(host.key({.characters = "8", .modifiers = Mods::control}));
    host.key({.special = SpecialKey::escape});
    host.advance(1);
    EXPECT_EQ(host.find("Turn on 120 Hz"), nullptr);
    EXPECT_EQ(f.settings.frameRate(), FrameRateMode::sixty);

    host.press("120 Hz", AccessibilityTraits::toggle);
    host.click({4, 810}); // the backdrop beside the card
    host.advance(1);
    EXPECT_EQ(host.find("Turn on 120 Hz"), nullptr);

    host.press("120 Hz", AccessibilityTraits::toggle);
    host.key({.special = SpecialKey::returnKey});
    host.advance(1);
    EXPECT_EQ(f.settings.frameRate(), FrameRateMode::display);
    host.press("120 Hz", AccessibilityTraits::toggle);
    EXPECT_EQ(f.settings.frameRate(), FrameRateMode::sixty);
    EXPECT_EQ(host.find("Turn on 120 Hz"), nullptr);
}

// The dialog lists what the plan removes before anything happens; Escape leaves everything; a
// failed uninstall stays in the dialog with its reason instead of quitting.
TEST(SettingsView, TheUninstallDialogSaysWhatGoesAndShowsAFailure) {
    SettingsFixture f;
    int quits = 0;
    auto hook = std::make_shared<Uninstaller::Hook>();
    hook->plan = [] { return Uninstaller::Plan{.trash = {"/home/someone/Applications/tessaly"}}; };
    hook->services.restoreDesktop = [] { return false; };
    hook->services.quit = [&] { ++quits; };
    auto view = f.view(SettingsSection::general);
    view.pages.uninstaller = hook;
    GlassHost host(AnyView(view), {1680, 1010}); // tall enough that the last row shows
    const auto press = [&](std::string_view label) {
        const auto all = host.tree();
        for (const auto* e : all.flattened())
            if (e->label == label && e->hasTrait(AccessibilityTraits::button)) return host.click(centre(e->frame));
        ADD_FAILURE() << label;
    };
    const auto shows = [&](std::string_view text) {
        const auto all = host.tree();
        for (const auto* e : all.flattened())
            if (e->label.find(text) != std::string::npos) return true;
        return false;
    };
    press("Uninstall…");
    EXPECT_TRUE(shows("Uninstall tessaly?"));
    EXPECT_TRUE(shows("Moves tessaly to the Trash"));
    host.key({.special = SpecialKey::escape});
    host.advance(1);
    EXPECT_FALSE(shows("Uninstall tessaly?"));

    press("Uninstall…");
    press("Uninstall");
    host.advance(1);
    EXPECT_TRUE(shows("could not put back your desktop picture"));
    EXPECT_EQ(quits, 0);
}


// The texts a host draws now, drawing its next frame as a window does, in order.
std::vector<std::string> drawnTexts(GlassHost& host) {
    std::vector<std::string> texts;
    for (const auto& record : host.host.displayList().records)
        if (const auto* text = std::get_if<TextRecord>(&record)) texts.push_back(text->text);
    return texts;
}

// A window narrower or shorter than the layout (a tiling window manager's tile) shows the layout's
// top-left part: the sidebar works there, and the window's own buttons stay at its real edges.
TEST(SettingsView, ASmallWindowShowsTheTopLeftWithItsButtonsAtItsEdges) {
    for (const Size window : {Size{504, 820}, Size{756, 600}, Size{1400, 900}}) {
        SCOPED_TRACE(std::to_string(int(window.width)) + " x " + std::to_string(int(window.height)));
        SettingsFixture f;
        f.chrome->setButtons({{WindowButtonLayout::Button::minimize}, {WindowButtonLayout::Button::close}});
        int closes = 0, minimises = 0;
        auto controls = std::make_shared<WindowControls>();
        controls->close = [&] { ++closes; };
        controls->minimize = [&] { ++minimises; };
        auto view = f.view();
        view.controls = controls;
        GlassHost host(AnyView(view), window);
        const auto frameOf = [&](std::string_view label, AccessibilityTraits trait) -> std::optional<Rect> {
            const auto tree = host.tree();
            for (const auto* e : tree.flattened())
                if (e->label == label && e->hasTrait(trait)) return e->frame;
            return std::nullopt;
        };
        const auto close = frameOf("Close", AccessibilityTraits::button);
        const auto minimise = frameOf("Minimise", AccessibilityTraits::button);
        const auto sky = frameOf("Sky", AccessibilityTraits::button);
        ASSERT_TRUE(close && minimise && sky);
        // The sidebar stands where it does in a full-size window, from the top-left corner.
        EXPECT_LT(sky->maxX(), 256);
        EXPECT_LT(sky->maxY(), 220);
        // Close trails at the window's right edge, minimise leads at its left.
        EXPECT_LE(close->maxX(), window.width);
        EXPECT_GT(close->minX(), window.width - 40);
        EXPECT_LT(minimise->minX(), 40);
        host.click({close->midX(), close->midY()});
        host.click({minimise->midX(), minimise->midY()});
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(minimises, 1);
        host.click({sky->x + 14, sky->midY()});
        host.advance(1);
        EXPECT_EQ(f.tracker->section(), SettingsSection::sky);
    }
}

// A section change made while the last one still moves in lands on the new page, drawn as if it
// had been opened directly: one page, one lit row, one title, however the clicks fall.
TEST(SettingsView, AnInterruptedPageChangeLandsOnTheNewPage) {
    std::vector<std::string> expected;
    {
        SettingsFixture fresh;
        RootHost direct(fresh, SettingsSection::general);
        direct.advance(1);
        expected = drawnTexts(direct);
        std::sort(expected.begin(), expected.end());
    }
    for (const double gap : {0.0, 0.02, 0.06, 0.12, 0.2}) {
        SettingsFixture f;
        RootHost host(f, SettingsSection::sound);
        drawnTexts(host);
        host.press("General", AccessibilityTraits::button);
        drawnTexts(host);
        host.press("Info", AccessibilityTraits::button);
        if (gap > 0) {
            host.scope.loop().advance(gap);
            drawnTexts(host);
        }
        host.press("General", AccessibilityTraits::button);
        // Frames as a window draws them, until everything has settled.
        for (int frame = 0; frame < 90; ++frame) {
            host.scope.loop().advance(1.0 / 60);
            drawnTexts(host);
        }
        host.advance(1);
        EXPECT_EQ(f.tracker->section(), SettingsSection::general) << gap;
        auto settled = drawnTexts(host);
        std::sort(settled.begin(), settled.end());
        EXPECT_EQ(settled, expected) << "after a gap of " << gap << " s";
    }
}

} // namespace
} // namespace tessaly
