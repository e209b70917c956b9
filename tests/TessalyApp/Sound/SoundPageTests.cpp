/*
 * Drives the sound page through its accessibility tree and through pointer and key events, then
 * checks the settings, a recording music player and rendered pictures. PageFixture builds the
 * settings, player and sound centre on a manually driven main loop; PageHost lays the page out in
 * a host on that same loop and must not outlive the fixture. Page and tests share the fixture's
 * settings and player, so a press on the page can be read back there. Trees are snapshots: a test
 * has to take a new one to see the effect of a change.
 */
#include "TessalyApp/Sound/SoundPage.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Media/OfflineAudioOutput.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "Platform/UI/Shape.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Sound/SoundEngine.hpp"
#include "tests/TessalyApp/Glass/GlassTestSupport.hpp"
#include "tests/TessalyApp/Sound/RecordingMusicPlayer.hpp"
#include "tests/Support/KeptPictures.hpp"

#include <atomic>
#include <filesystem>

namespace tessaly {
namespace {

using namespace platform;

// The note is looked up by its full text as an accessibility label, so it has to match the page's
// wording exactly, including the spaces where the literals join.
const std::string kNote =
    "The rain has a sound for each type, Drizzle to Storm; the amount sets how loud it is and the "
    "wind adds a "
    "breeze or a gale. Spotify playlists play in the Spotify app. YouTube playlists play in "
    "YouTube's own player, "
    "in a small window that stays on screen while it plays, as YouTube requires.";
const std::string kRejection =
    "That link is not a YouTube or Spotify playlist, album, track or video.";
const std::string kLinkField = "Paste a YouTube or Spotify link";

// The counter gives successive calls their own domain names, sound-page-test-0, then
// sound-page-test-1, so fixtures in one process do not read each other's settings.
UserDefaults freshDefaults() {
    static std::atomic<int> counter = 0;
    return UserDefaults("sound-page-test-" + std::to_string(counter++));
}

struct PageFixture {
    // The loop comes first because the sound centre and its engine are built with it; members are
    // destroyed in reverse order, so it also outlives them.
    ManualMainLoopScope scope;
    SoundSettings sound{freshDefaults()};
    std::shared_ptr<RecordingMusicPlayer> music = std::make_shared<RecordingMusicPlayer>();
    std::shared_ptr<SoundCenter> centre = SoundCenter::make(
        sound, music,
        SoundEngine::make(std::make_shared<OfflineAudioOutput>(), scope.loop(),
                          std::filesystem::path(TESSALY_RESOURCES_DIR) / "Sounds"),
        scope.loop());

    AnyView page() { return SoundPage{.sound = sound, .center = centre}; }
    // Titles run Mine 0, Mine 1 and so on, with a different video in each link so that none
    // replaces another. A failed ASSERT_TRUE returns from this helper alone, and the calling test
    // carries on.
    void addCustom(int count) {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(
                sound.addStation("https://www.youtube.com/watch?v=video" + std::to_string(i),
                                 "Mine " + std::to_string(i)));
    }
};

// Builds the page in a host of its own (the fixture's clock must be the one in scope).
struct PageHost {
    ViewHost host;
    // The size is set before the first update, so events sent straight after construction meet a
    // page laid out at that size.
    PageHost(PageFixture& f, Size size) : host(f.page(), {}, f.scope.loop()) {
        host.setSize(size);
        host.update();
    }
    // Updates first, so that settings changed directly by a test since the last event are in the
    // snapshot too.
    AccessibilityElement tree() {
        host.update();
        return host.accessibilityTree();
    }
    // Returns the first match in flattened order. The trait separates elements that share a label,
    // such as the Thunder key (button) and the Thunder dial (adjustable). The result refers into
    // the tree passed in, so with a temporary tree it can be used only within the same full
    // expression.
    const AccessibilityElement& element(const AccessibilityElement& tree, std::string_view label,
                                        AccessibilityTraits trait = AccessibilityTraits::none) {
        for (const auto* e : tree.flattened())
            if (e->label == label && (trait == AccessibilityTraits::none || e->hasTrait(trait)))
                return *e;
        // ADD_FAILURE marks the test as failed without ending it, so a static empty element is
        // returned to keep the reference valid.
        ADD_FAILURE() << "no element " << label;
        static const AccessibilityElement none;
        return none;
    }
    void click(const Rect& r) {
        const Point at = centre(r);
        host.pointerDown(at, PointerButton::primary, 1, Mods::none);
        host.pointerUp(at, PointerButton::primary, Mods::none);
        host.update();
    }
    // Keys go to the host and not to a named field, so a click has to pick the field first. The
    // strip is 8 wide, which puts the click 4 in from the left edge. The text arrives as a single
    // key event, and whatever the field already holds is not cleared.
    void type(const std::string& field, const std::string& text) {
        const Rect frame = element(tree(), field).frame;
        click({frame.x, frame.y, 8, frame.height});
        host.keyDown({.characters = text});
        host.update();
    }
    void returnKey() {
        host.keyDown({.special = SpecialKey::returnKey});
        host.update();
    }
    // The text in a field: the value of its innermost element (the entry inside the capsule).
    std::string fieldText(std::string_view placeholder) {
        const AccessibilityElement all = tree();
        std::string text;
        // Later matches overwrite earlier ones, so the last in flattened order wins, whereas
        // element() takes the first.
        for (const auto* e : all.flattened())
            if (e->label == placeholder) text = e->value;
        return text;
    }
    int count(std::string_view label) {
        // The tree is held in a local because the flattened pointers refer into it during the
        // loop.
        const AccessibilityElement all = tree();
        int n = 0;
        for (const auto* e : all.flattened())
            n += e->label == label;
        return n;
    }
};

TEST(SoundPage, AmbientSoundOffDimsThunderAndTheDials) {
    PageFixture f;
    PageHost p(f, {760, 900});
    const std::vector<std::string> dials{"Master", "Rain", "Wind", "Thunder"};
    // Runs the same checks for both states: the Ambient key stays enabled either way, since it is
    // what turns the sound back on, while the Thunder key and the four dials follow it.
    const auto check = [&](bool ambientOn) {
        const AccessibilityElement tree = p.tree();
        EXPECT_TRUE(p.element(tree, "Ambient", AccessibilityTraits::button).isEnabled);
        EXPECT_EQ(p.element(tree, "Ambient", AccessibilityTraits::button).value,
                  ambientOn ? "On" : "Off");
        EXPECT_EQ(p.element(tree, "Thunder", AccessibilityTraits::button).isEnabled, ambientOn);
        for (const auto& dial : dials)
            EXPECT_EQ(p.element(tree, dial, AccessibilityTraits::adjustable).isEnabled, ambientOn)
                << dial;
    };
    check(false);
    EXPECT_EQ(p.element(p.tree(), "Ambient", AccessibilityTraits::button).hint,
              "Rain and wind that follow the weather on the desktop.");
    EXPECT_NE(p.tree().find("Off"), nullptr); // what is heard

    // The dimmed Thunder key and dials ignore the pointer.
    p.click(p.element(p.tree(), "Thunder", AccessibilityTraits::button).frame);
    // Thunder keeps its own setting while ambient sound is off, so true means that the click was
    // ignored, not that thunder can be heard.
    EXPECT_TRUE(f.sound.thunderOn());
    const Rect master = p.element(p.tree(), "Master", AccessibilityTraits::adjustable).frame;
    p.host.scroll({.location = centre(master), .deltaY = 40});
    p.host.update();
    // The master volume starts at 0.6 in fresh settings; a scroll that reached the dial would have
    // moved it.
    EXPECT_DOUBLE_EQ(f.sound.volume(), 0.6);

    p.click(p.element(p.tree(), "Ambient", AccessibilityTraits::button).frame);
    EXPECT_TRUE(f.sound.ambientOn());
    check(true);
    // The same click that was ignored above now gets through, because the key is enabled.
    p.click(p.element(p.tree(), "Thunder", AccessibilityTraits::button).frame);
    EXPECT_FALSE(f.sound.thunderOn());

    // Live dials write the settings, which store their keys.
    p.element(p.tree(), "Rain", AccessibilityTraits::adjustable)
        .adjust(AdjustmentDirection::decrement);
    EXPECT_LT(f.sound.rainVolume(), 0.8);
    // One step down has to show in three places that agree: the setting, the number stored under
    // its key and the text the dial reports.
    EXPECT_DOUBLE_EQ(f.sound.defaults().doubleForKey(SoundSettings::kRainVolume),
                     f.sound.rainVolume());
    EXPECT_EQ(p.element(p.tree(), "Rain", AccessibilityTraits::adjustable).value,
              GlassDial::defaultFormat(f.sound.rainVolume()));
}

TEST(SoundPage, AddsStationsFromLinksAndRejectsOthers) {
    PageFixture f;
    PageHost p(f, {760, 900});
    // An empty link: the Add button cannot be pressed, but Return says the link names nothing.
    EXPECT_FALSE(p.element(p.tree(), "Add playlist").isEnabled);
    // Typing nothing still clicks the field, so the Return that follows is sent with the link
    // field chosen.
    p.type(kLinkField, "");
    p.returnKey();
    EXPECT_NE(p.tree().find(kRejection), nullptr);

    p.type(kLinkField, "https://example.com/song");
    p.type("Name (optional)", "Rain mix");
    // The button is enabled by there being text, not by the link being recognised; the link is
    // judged on activation.
    EXPECT_TRUE(p.element(p.tree(), "Add playlist").isEnabled);
    p.element(p.tree(), "Add playlist").activate();
    EXPECT_NE(p.tree().find(kRejection), nullptr);
    EXPECT_EQ(p.fieldText(kLinkField), "https://example.com/song"); // kept as typed
    EXPECT_TRUE(f.sound.customStations().empty());

    const std::string link = "https://www.youtube.com/playlist?list=PLrain";
    f.sound.addStation(link, "Earlier"); // added before: replaced, moved to the end
    // The list is now Earlier, Mine 0. Adding the same playlist again has to give Mine 0, Rain
    // mix: two entries, not three.
    f.addCustom(1);
    // The rejected link is still in the field and type() does not remove it, so it has to be
    // cleared before the next link.
    p.element(p.tree(), "Clear " + kLinkField).activate();
    p.type(kLinkField, link);
    p.returnKey();
    ASSERT_EQ(f.sound.customStations().size(), 2u);
    EXPECT_EQ(f.sound.customStations().back().id, "custom-ytl-PLrain");
    // The name was typed before the rejected attempt and outlived it, so it titles this station.
    EXPECT_EQ(f.sound.customStations().back().title, "Rain mix");
    EXPECT_EQ(p.tree().find(kRejection), nullptr);
    EXPECT_EQ(p.fieldText(kLinkField), "");
    EXPECT_EQ(p.fieldText("Name (optional)"), "");

    // The list shows the built-in stations, then the user's in order, and only those offer Remove.
    const AccessibilityElement tree = p.tree();
    std::vector<std::string> plays;
    for (const auto* e : tree.flattened())
        if (e->label.starts_with("Play ")) plays.push_back(e->label.substr(5));
    ASSERT_EQ(plays.size(), Station::builtIn().size() + 2);
    EXPECT_EQ(plays.front(), Station::builtIn().front().title);
    EXPECT_EQ(plays[plays.size() - 2], "Mine 0");
    EXPECT_EQ(plays.back(), "Rain mix");
    EXPECT_EQ(p.count("Remove"), 2);
    EXPECT_NE(tree.find("Added by you · YouTube"), nullptr);
}

TEST(SoundPage, PlaysStopsAndRemovesStations) {
    PageFixture f;
    f.addCustom(1);
    PageHost p(f, {760, 900});
    const Station first = Station::builtIn()[0], second = Station::builtIn()[1];
    p.element(p.tree(), "Play " + first.title).activate();
    EXPECT_EQ(f.sound.selectedStation(), first.id);
    EXPECT_EQ(f.music->played, std::vector<std::string>{first.id});
    EXPECT_NE(p.tree().find("Stop " + first.title), nullptr);

    // Another station switches: only one offers Stop.
    p.click(p.element(p.tree(), "Play " + second.title).frame);
    EXPECT_EQ(f.sound.selectedStation(), second.id);
    EXPECT_NE(p.tree().find("Play " + first.title), nullptr);
    EXPECT_NE(p.tree().find("Stop " + second.title), nullptr);
    const AccessibilityElement tree = p.tree();
    int stops = 0;
    for (const auto* e : tree.flattened())
        stops += e->label.starts_with("Stop ");
    EXPECT_EQ(stops, 1);

    // Checked as a difference, because the switch between stations above may already have stopped
    // the player.
    const int stopsBefore = f.music->stops;
    p.element(p.tree(), "Stop " + second.title).activate();
    EXPECT_EQ(f.music->stops, stopsBefore + 1);
    EXPECT_FALSE(f.centre->playing());
    EXPECT_EQ(p.count("Stop " + second.title), 0);

    // Remove only removes: a playing custom station keeps playing.
    p.element(p.tree(), "Play Mine 0").activate();
    const int stopsBeforeRemove = f.music->stops;
    p.element(p.tree(), "Remove").activate();
    EXPECT_TRUE(f.sound.customStations().empty());
    // The selection goes with the station even though the player gets no stop, so an empty
    // selection does not mean silence.
    EXPECT_FALSE(f.sound.selectedStation());
    EXPECT_EQ(f.music->stops, stopsBeforeRemove);
    EXPECT_EQ(p.count("Remove"), 0);
}

TEST(SoundPage, EightStationsScrollInAPanelThatFillsThePage) {
    struct Case {
        int custom;
        bool fills;
    };
    // With six built-in stations the cases show 7, 8 and 11. From eight on, the panel takes up the
    // spare height and the note ends at the foot of the 900-high page; with seven it ends above
    // 860.
    for (const auto [custom, fills] : {Case{1, false}, Case{2, true}, Case{5, true}}) {
        PageFixture f;
        f.addCustom(custom);
        PageHost p(f, {760, 900});
        const Rect note = p.element(p.tree(), kNote).frame;
        if (fills)
            EXPECT_NEAR(note.y + note.height, 900, 1) << custom;
        else
            EXPECT_LT(note.y + note.height, 860) << custom;
    }
    // Off screen the list is always laid out in full: each station makes the picture taller.
    const auto height = [](int custom) {
        PageFixture f;
        f.addCustom(custom);
        return renderImage(AnyView(f.page()).frame({.width = 760})).height();
    };
    // Seven and nine lie on either side of the point where the hosted panel starts to scroll, so a
    // list cut off at eight rows would fail to grow by the more than 60 pixels asked for two
    // stations.
    const int seven = height(1), nine = height(3);
    EXPECT_GT(nine, seven + 60);
}

TEST(SoundPage, RendersLightAndDarkPictures) {
    PageFixture f;
    f.addCustom(1);
    f.sound.setAmbientOn(true);
    f.music->play(Station::builtIn()[1]);
    Bitmap light, dark;
    for (const auto appearance : {ColorScheme::light, ColorScheme::dark}) {
        const AnyView page = AnyView(f.page())
                                 .frame({.width = 720})
                                 .padding(24)
                                 .background(Rectangle().fill(Glass::page));
        const Bitmap picture = renderImage(page, {.scale = 2, .appearance = appearance});
        const bool isDark = appearance == ColorScheme::dark;
        testing::keepPicture(isDark ? "sound-page-dark.png" : "sound-page.png", picture);
        (isDark ? dark : light) = picture;
    }
    ASSERT_EQ(light.width(), dark.width());
    ASSERT_EQ(light.height(), dark.height());
    // The 720 frame plus 24 of padding on both sides is 768, drawn at scale 2.
    EXPECT_EQ(light.width(), 2 * 768);
    // The padding is 48 pixels wide at this scale, so pixel (4, 4) shows the bare page colour with
    // no panel over it.
    EXPECT_EQ(light.pixel(4, 4), (Rgba8{0xF2, 0xF3, 0xF6, 255}));
    EXPECT_EQ(dark.pixel(4, 4), (Rgba8{0x10, 0x11, 0x16, 255}));
}

} // namespace
} // namespace tessaly
