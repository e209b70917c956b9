/*
 * Drives the scene customiser off screen: how options are split into sections, which colours stand
 * for a preset, what buttons and keys do to the stored values, and how the panel is drawn. The
 * fixture ties a catalogue, an editor and a notification centre together, so activating an element
 * changes the catalogue's store and is announced on the centre, where the fixture counts it. An
 * edit has to be begun on the editor first, because Escape restores the values from that moment.
 * The drawing tests render the same view to a bitmap and probe its pixels, or read positions from
 * its accessibility tree.
 */
#include "TessalyApp/Now/SceneCustomizeView.hpp"
#include "tests/Support/KeptPictures.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "TessalyApp/Now/PlayableScene.hpp"
#include "TessalyApp/Now/SceneCatalog.hpp"
#include "TessalyApp/Now/SceneEditor.hpp"
#include "TessalyApp/Now/TiltSettings.hpp"
#include "TessalyEngine/Scenes/SceneOptionStore.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/TessalyApp/Now/NowTestSupport.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using Option = SceneDescriptor::Option;
using Kind = Option::Kind;

TEST(SceneCustomizeView, SectionsFollowGroupsAndKindsAndSwatchesAreStable) {
    SceneDescriptor scene{.id = "s", .title = "S"};
    // The order mixes kinds and groups on purpose. An option with a group goes under that name,
    // the others under a section chosen by kind: tint comes last here but joins ink under
    // Appearance, and sky comes before shape but Background is still the last section. The
    // advanced option is left out.
    scene.options = std::vector<Option>{
        {.id = "speed", .title = "Speed", .kind = Kind::amount, .defaultValue = "1"},
        {.id = "ink", .title = "Ink", .kind = Kind::palette, .defaultValue = "#000000"},
        {.id = "hidden", .title = "Hidden", .kind = Kind::colour, .defaultValue = "#000000", .advanced = true},
        {.id = "glow", .title = "Glow", .kind = Kind::toggle, .defaultValue = "false", .group = "Look"},
        {.id = "sky", .title = "Sky", .kind = Kind::background, .defaultValue = "solid:#000000"},
        {.id = "shape", .title = "Shape", .kind = Kind::choice, .defaultValue = "a", .group = "Look"},
        {.id = "tint", .title = "Tint", .kind = Kind::colour, .defaultValue = "#000000"},
    };
    std::vector<std::pair<std::string, std::vector<std::string>>> shown;
    for (const auto& section : SceneCustomizeView::sections(scene)) {
        shown.push_back({section.title, {}});
        for (const auto& option : section.options) shown.back().second.push_back(option.id);
    }
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                         {"Behaviour", {"speed"}}, {"Appearance", {"ink", "tint"}}, {"Look", {"glow", "shape"}}, {"Background", {"sky"}}}));
    EXPECT_TRUE(SceneCustomizeView::sections(SceneDescriptor{.id = "bare"}).empty());

    // The longest colour list wins; on a tie the option met first in the descriptor, whatever the
    // order of the keys.
    struct Case {
        SceneOptionValues values;
        std::vector<std::string> swatch;
    };
    // The swatch ends with its first colour again, so two colours give three entries. In the first
    // case both lists have two colours and ink wins because it precedes tint in the descriptor. In
    // the third no value holds a colour, which gives grey twice. In the last, zzz is not an option
    // of the scene, yet its two colours beat the single one of ink.
    for (const auto& c : std::vector<Case>{
             {{{"tint", "#111111,#222222"}, {"ink", "#aaaaaa,#bbbbbb"}}, {"#aaaaaa", "#bbbbbb", "#aaaaaa"}},
             {{{"tint", "#111111,#222222,#333333"}, {"ink", "#aaaaaa"}}, {"#111111", "#222222", "#333333", "#111111"}},
             {{{"speed", "2"}, {"glow", "true"}}, {"#888888", "#888888"}},
             {{{"zzz", "#123456,#654321"}, {"ink", "#aaaaaa"}}, {"#123456", "#654321", "#123456"}},
         })
        EXPECT_EQ(SceneCustomizeView::presetColours({.id = "p", .title = "P", .values = c.values}, scene), c.swatch);
}

// The shipped scenes, an editor and a customiser of one of them drawn off screen.
struct CustomiserFixture {
    // Members are built in this order and destroyed in reverse. The catalogue needs the defaults,
    // the editor needs the catalogue and the centre, and the observer needs the centre and the
    // counter it raises.
    ManualMainLoopScope scope;
    NotificationCenter centre;
    UserDefaults defaults = testing::freshDefaults();
    std::shared_ptr<SceneCatalog> catalog =
        std::make_shared<SceneCatalog>(fs::path(TESSALY_RESOURCES_DIR) / "Scenes", defaults);
    std::shared_ptr<SceneEditor> editor = std::make_shared<SceneEditor>(catalog, centre);
    std::shared_ptr<TiltSettings> tilt = std::make_shared<TiltSettings>(testing::freshDefaults());
    int posts = 0;
    int closes = 0;
    // The callback holds a pointer to this fixture, so a fixture must stay where it was built and
    // not be copied or moved.
    ObserverToken observer = centre.addObserver(std::string(SceneCatalog::optionsDidChange), nullptr,
                                                [this](const Notification&) { ++posts; });

    // The view points back into the fixture through its close callback and the centre, so the
    // fixture has to outlive the view and any host made from it. The seed is constant, which keeps
    // what the view draws from it the same on each run.
    SceneCustomizeView view(const std::string& id, Size size, SceneStillSource stills = {}) {
        return {.sceneID = id,
                .available = size,
                .onClose = [this] { ++closes; },
                .editor = editor,
                .tilt = tilt,
                .catalog = catalog,
                .notifications = &centre,
                .stills = std::move(stills),
                .seed = [] { return std::uint64_t(42); }};
    }
};

TEST(SceneCustomizeView, WritesGoToTheStoreAndBackOrEscapeLeaveTheDesktopAsItWas) {
    CustomiserFixture fixture;
    auto& store = fixture.catalog->store();
    const auto* dice = fixture.catalog->manifest("dice");
    ASSERT_TRUE(dice);
    // Stored before the edit begins, so 12 belongs to what the desktop shows and to what Escape
    // must bring back.
    store.set("12", "count", *dice);
    const auto before = store.values(*dice);
    fixture.editor->begin("dice");

    ViewHost host(AnyView(fixture.view("dice", {1128, 820})), Environment{.isOffscreen = true}, fixture.scope.loop());
    host.setSize({1128, 820});
    host.update();
    auto tree = host.accessibilityTree();
    ASSERT_TRUE(tree.find("Apply Wallpaper"));
    ASSERT_TRUE(tree.find("Ruby"));

    tree.find("Ruby")->activate(); // a style
    host.update();
    EXPECT_EQ(store.currentPreset(*dice), "ruby");
    EXPECT_TRUE(host.accessibilityTree().find("Ruby")->hasTrait(AccessibilityTraits::selected));
    // The tree is fetched again after each update, because the one in hand describes the view
    // before the change.
    host.accessibilityTree().find("Shuffle")->activate();
    host.update();
    EXPECT_NE(store.values(*dice), before);
    // During an edit the store already holds the shuffled values, while desktopValues() answers
    // with those taken at begin().
    EXPECT_EQ(fixture.editor->desktopValues("dice", *dice), before) << "the desktop keeps its values during the edit";
    host.accessibilityTree().find("Reset")->activate();
    host.update();
    EXPECT_EQ(store.values(*dice), dice->defaults());
    // The three are Ruby, Shuffle and Reset. The direct store.set() and begin() above post
    // nothing, although the fixture has been counting since it was built.
    EXPECT_EQ(fixture.posts, 3) << "every write is announced";

    // Escape is Back: the values from before the edit return and the edit ends.
    EXPECT_TRUE(host.keyDown({.special = SpecialKey::escape}));
    EXPECT_FALSE(fixture.editor->editing());
    EXPECT_EQ(store.values(*dice), before);
    EXPECT_EQ(fixture.closes, 1);

    // Return is Apply: the scene goes on the desktop with the values of the edit.
    std::vector<std::string> applied;
    // Reads the store at the moment of the hand-over, which shows that the edited values are still
    // in place when the hook runs.
    fixture.editor->onApply = [&](const std::string& id) { applied.push_back(id + " " + store.values(*dice).at("count")); };
    fixture.editor->begin("dice");
    // Written straight to the store, past the view. The edit covers it all the same: the desktop
    // goes on reading 12 until Return, and 3 afterwards.
    store.set("3", "count", *dice);
    EXPECT_EQ(fixture.editor->desktopValues("dice", *dice).at("count"), "12");
    EXPECT_TRUE(host.keyDown({.special = SpecialKey::returnKey}));
    EXPECT_EQ(applied, std::vector<std::string>{"dice 3"});
    EXPECT_FALSE(fixture.editor->editing());
    EXPECT_EQ(fixture.editor->desktopValues("dice", *dice).at("count"), "3");
    EXPECT_EQ(fixture.closes, 2);

    // A scene the catalogue does not know: no panel, Back still ends the edit's view.
    ViewHost unknown(AnyView(fixture.view("web-garden", {800, 600})), Environment{.isOffscreen = true}, fixture.scope.loop());
    unknown.setSize({800, 600});
    unknown.update();
    EXPECT_FALSE(unknown.accessibilityTree().find("Apply Wallpaper"));
    // No edit is open at this point, so Back has nothing to restore and only reports the close,
    // the third one.
    unknown.accessibilityTree().find("Back")->activate();
    EXPECT_EQ(fixture.closes, 3);
}

// A still of the real scene for the stage, made by the customiser's own host.
void writeStill(CustomiserFixture& fixture, const std::string& id, const fs::path& folder) {
    // The id has to be one the catalogue knows, as its manifest is dereferenced without a check.
    PlayableSceneHost stage(fixture.scope.loop(), fixture.centre, id, fixture.catalog->store().values(*fixture.catalog->manifest(id)),
                            fixture.tilt, tessaly::testing::pictureDecoder(), [] { return std::uint64_t(9); });
    stage.update({560, 410}, 2);
    // Thirty steps of a thirtieth of a second move the manual clock on by one second, which gives
    // the scene time to draw before its picture is taken.
    for (int i = 0; i < 30; ++i) fixture.scope.loop().advance(1.0 / 30);
    // Without a finished picture no file is written. The name has to come from SceneStillSource,
    // because the view looks its still up in this folder by scene id.
    if (const auto picture = stage.contents()) writeImageFile(folder / SceneStillSource::fileName(id), *picture, ImageFormat::png);
}

TEST(SceneCustomizeView, RendersDiceInkAndZenGardenWithTheirSections) {
    CustomiserFixture fixture;
    testing::TemporaryDirectory scratch;
    // Set this variable to a folder to keep the pictures; otherwise they go to the temporary one.
    const char* chosen = std::getenv("TESSALY_PAGE_PICTURES");
    const fs::path out = chosen ? fs::path(chosen) : scratch.path();
    // Without a GPU no still is made and the pixel probe on the stage is skipped, but the panel
    // and its sections are still checked.
    const bool gpu = GpuDevice::systemDefault() != nullptr;
    for (const auto* id : {"dice", "neon-ink", "zen-garden"}) {
        if (gpu) writeStill(fixture, id, scratch.path());
        const auto view = fixture.view(id, {1128, 820}, SceneStillSource::folder(scratch.path()));
        for (const auto appearance : {ColorScheme::light, ColorScheme::dark}) {
            // At scale 1 a pixel is a point, so the probe coordinates below are layout
            // coordinates.
            const auto image = renderImage(AnyView(view), {.size = Size{1128, 820}, .scale = 1, .appearance = appearance});
        testing::keepPicture(std::string("customiser-panel-") + (appearance == ColorScheme::dark ? "dark" : "light") + ".png", image);
            writeImageFile(out / (std::string("customiser-") + id + (appearance == ColorScheme::dark ? "-dark.png" : "-light.png")),
                           image, ImageFormat::png);
            ASSERT_EQ(image.width(), 1128);
            if (gpu) {
                // The stage's still fills the area left of the panel (not the black of a missing still).
                const auto stage = image.pixel(300, 600);
                EXPECT_GT(int(stage.r) + stage.g + stage.b, 30) << id;
            }
        }
        ViewHost host(AnyView(view), Environment{.isOffscreen = true}, fixture.scope.loop());
        host.setSize({1128, 820});
        host.update();
        const auto tree = host.accessibilityTree();
        // The expected titles come from the same function the first test pins down, so a change to
        // a shipped scene's options needs no change here.
        for (const auto& section : SceneCustomizeView::sections(*fixture.catalog->manifest(id)))
            EXPECT_TRUE(tree.find(section.title)) << id << " " << section.title;
        EXPECT_TRUE(tree.find("Tilt")) << id;
    }

    // Drawn off screen at the documentation picture's size, the dice's last group (Tilt) shows
    // its controls above the footer: a picture cannot scroll down to them.
    const auto view = fixture.view("dice", {1200, 780}, SceneStillSource::folder(scratch.path()));
    ViewHost host(AnyView(view), Environment{.isOffscreen = true}, fixture.scope.loop());
    host.setSize({1200, 780});
    host.update();
    const auto tree = host.accessibilityTree();
    // Both pointers lead into tree, which therefore has to stay alive until the comparison. Reset
    // stands for the top edge of the footer.
    const auto* direction = tree.find("Direction");
    const auto* reset = tree.find("Reset");
    ASSERT_TRUE(direction && reset);
    EXPECT_LE(direction->frame.y + direction->frame.height, reset->frame.y);
}


// The option panel is one dark panel with light words in both looks (its material on screen is
// the dark heads-up one): probed in the header, where the title stands on the panel.
TEST(SceneCustomizeView, ThePanelIsDarkWithLightWordsInBothLooks) {
    CustomiserFixture fixture;
    const auto view = fixture.view("dice", {1128, 820});
    // The Rec. 709 weights add up to 1, so the result stays in the 0 to 255 range of the channels;
    // they are applied to the stored values without undoing the gamma.
    const auto luminance = [](Rgba8 p) { return 0.2126 * p.r + 0.7152 * p.g + 0.0722 * p.b; };
    for (const auto appearance : {ColorScheme::light, ColorScheme::dark}) {
        const auto image = renderImage(AnyView(view), {.size = Size{1128, 820}, .scale = 1, .appearance = appearance});
        testing::keepPicture(std::string("customiser-panel-") + (appearance == ColorScheme::dark ? "dark" : "light") + ".png", image);
        // The header's band across the panel (off screen it stands in two columns, from the middle
        // of the picture to 20 from its right), its title 22 down.
        std::vector<double> band;
        // 22 rows of 510 pixels, 11220 samples in all.
        for (int y = 44; y < 66; ++y)
            for (int x = 570; x < 1080; ++x) band.push_back(luminance(image.pixel(x, y)));
        // Once sorted, the middle sample is the median and the last the maximum. The median stays
        // on the panel's own shade as long as the title covers less than half the band, where a
        // mean would be pulled up by the letters.
        std::sort(band.begin(), band.end());
        const double background = band[band.size() / 2]; // most of the band is panel
        const double brightest = band.back();
        const char* look = appearance == ColorScheme::dark ? "dark" : "light";
        EXPECT_LT(background, 90) << look << ": the panel is dark";
        // The difference is tested, not the brightness alone: over a panel of 80 the title has to
        // exceed 200.
        EXPECT_GT(brightest - background, 120) << look << ": its title stands out light";
    }
}

} // namespace
} // namespace tessaly
