/*
 * Covers the scene editor and the small state holders beside it: energy and tilt settings kept in
 * user defaults, and the still picture of the running scene. In the editor tests edits go straight
 * to the catalogue's store, while the editor keeps the values from begin() for the desktop until
 * cancel() or apply() ends the edit. The fixture's observer notes at each announcement whether an
 * edit was open and which count was stored, so the order of steps inside those two calls is tested
 * along with their outcome. The still test runs on a clock that it moves by hand.
 */
#include "TessalyApp/Now/SceneEditor.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "TessalyApp/Now/EnergySettings.hpp"
#include "TessalyApp/Now/SceneCatalog.hpp"
#include "TessalyApp/Now/SceneStill.hpp"
#include "TessalyApp/Now/TiltSettings.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/TessalyApp/Now/NowTestSupport.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

TEST(EnergyAndTiltSettings, ReadOnlyExactRawValuesAndWriteEveryAssignment) {
    struct Case {
        std::optional<std::string> energy, tilt;
        PerformanceMode mode;
        TiltMode tiltMode;
    };
    // A stored text counts only when it matches exactly. Wrong case and unknown words end up where
    // a missing entry does, at automatic and table.
    for (const auto& c : std::vector<Case>{{std::nullopt, std::nullopt, PerformanceMode::automatic, TiltMode::table},
                                           {"maximum", "fall", PerformanceMode::maximum, TiltMode::fall},
                                           {"efficient", "followMac", PerformanceMode::efficient, TiltMode::followMac},
                                           {"Maximum", "Fall", PerformanceMode::automatic, TiltMode::table},
                                           {"turbo", "sideways", PerformanceMode::automatic, TiltMode::table}}) {
        // New defaults for each row, so a mode stored by one cannot reach the next.
        auto defaults = testing::freshDefaults();
        if (c.energy) defaults.set("energy.mode", *c.energy);
        if (c.tilt) defaults.set("scenes.tilt.mode", *c.tilt);
        EnergySettings energy(defaults);
        TiltSettings tilt(defaults);
        EXPECT_EQ(energy.mode(), c.mode) << c.energy.value_or("-");
        EXPECT_EQ(tilt.mode(), c.tiltMode) << c.tilt.value_or("-");
        EXPECT_FALSE(energy.pauseOnBattery());
        EXPECT_FALSE(energy.pauseInLowPowerMode());
        EXPECT_FALSE(tilt.hasSensor());
        EXPECT_FALSE(tilt.shakeToRoll());
    }

    auto defaults = testing::freshDefaults();
    EnergySettings energy(defaults);
    TiltSettings tilt(defaults);
    int energyChanges = 0, tiltChanges = 0, tiltNotices = 0;
    auto a = energy.changes.publisher().sink([&] { ++energyChanges; });
    auto b = tilt.changes.publisher().sink([&] { ++tiltChanges; });
    auto c = tilt.objectWillChange.publisher().sink([&] { ++tiltNotices; });
    energy.setPauseOnBattery(false); // the value it already has
    // Assigning is enough to count as a change, even with an equal value. It also leaves an
    // explicit false in the defaults, where fresh ones had no entry.
    EXPECT_EQ(energyChanges, 1);
    EXPECT_EQ(defaults.object("energy.pauseOnBattery"), platform::PropertyList(false));
    energy.setMode(PerformanceMode::efficient);
    energy.setPauseInLowPowerMode(true);
    EXPECT_EQ(energyChanges, 3);
    EXPECT_EQ(defaults.stringForKey("energy.mode"), "efficient");
    EXPECT_TRUE(defaults.boolForKey("energy.pauseInLowPowerMode"));

    tilt.setHasSensor(true);
    EXPECT_TRUE(tilt.hasSensor());
    EXPECT_EQ(tiltChanges, 0) << "the sensor flag is not a setting";
    // The flag is reported through objectWillChange alone, so an observer of changes does not hear
    // of a sensor.
    EXPECT_EQ(tiltNotices, 1);
    tilt.setMode(TiltMode::followMac);
    tilt.setShakeToRoll(true);
    EXPECT_EQ(tiltChanges, 2);
    EXPECT_EQ(defaults.stringForKey("scenes.tilt.mode"), "followMac");
    EXPECT_TRUE(defaults.boolForKey("scenes.tilt.shake"));
    // A second object over the same defaults shows that the settings were really stored and not
    // just held in memory.
    const TiltSettings again(defaults);
    EXPECT_EQ(again.mode(), TiltMode::followMac);
    EXPECT_TRUE(again.shakeToRoll());
}

class SceneEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The files name no options. Both ids are native scenes, whose own descriptors supply
        // options such as count and material.
        for (const auto* id : {"dice", "zen-garden"}) {
            fs::create_directories(root / id);
            platform::AtomicFile::write(root / id / "scene.json", std::string(R"({"id": ")") + id + R"(", "title": "x"})");
        }
        catalog = std::make_shared<SceneCatalog>(root.path(), defaults);
        editor = std::make_shared<SceneEditor>(catalog, centre);
        observer = centre.addObserver(std::string(SceneCatalog::optionsDidChange), nullptr,
                                      [this](const platform::Notification&) {
                                          // Evaluated while the announcement is being delivered.
                                          // The text "dice 20" means that dice was still being
                                          // edited and its count was already 20; a dash stands for
                                          // no edit.
                                          posts.push_back(editor->editing().value_or("-") + " " + count());
                                      });
        // These point into the catalogue and are valid only as long as it lives.
        dice = catalog->manifest("dice");
        zen = catalog->manifest("zen-garden");
        ASSERT_TRUE(dice && zen);
    }
    // Needs dice to be set, so it can be used only once SetUp has looked the manifests up.
    std::string count() { return catalog->store().values(*dice).at("count"); }

    testing::TemporaryDirectory root;
    platform::UserDefaults defaults = testing::freshDefaults();
    platform::NotificationCenter centre;
    std::shared_ptr<SceneCatalog> catalog;
    std::shared_ptr<SceneEditor> editor;
    platform::ObserverToken observer;
    std::vector<std::string> posts;
    const SceneDescriptor* dice = nullptr;
    const SceneDescriptor* zen = nullptr;
};

TEST_F(SceneEditorTest, CancelPutsTheValuesFromTheBeginningBackAndTheDesktopNeverSawTheEdit) {
    auto& store = catalog->store();
    store.set("20", "count", *dice);
    // An id the catalogue does not know starts no edit.
    editor->begin("nothing");
    EXPECT_FALSE(editor->editing());

    editor->begin("dice");
    EXPECT_EQ(editor->editing(), "dice");
    store.set("5", "count", *dice);
    store.set("glass", "material", *dice);
    store.setLocked(true, "count", *dice);
    EXPECT_EQ(editor->desktopValues("dice", *dice).at("count"), "20") << "the desktop keeps the values from before";
    // A scene that is not being edited is read straight from the store.
    EXPECT_EQ(editor->desktopValues("zen-garden", *zen), store.values(*zen));

    editor->cancel();
    EXPECT_FALSE(editor->editing());
    // A single entry: the writes to the store announced nothing, and cancel() put the old values
    // back first, announced them, and only then ended the edit.
    EXPECT_EQ(posts, (std::vector<std::string>{"dice 20"}));
    // The resolved values have count at 20 and defaults for the rest, so the glass material is
    // gone as well.
    EXPECT_EQ(store.values(*dice), dice->resolve({{"count", "20"}}));
    // The material had no entry before the edit. Cancelling writes the old value back instead of
    // removing the entry.
    EXPECT_TRUE(defaults.object(SceneOptionStore::key("dice", "material"))) << "now stored explicitly";
    EXPECT_EQ(store.lockedOptions(*dice), (std::set<std::string>{"count"})) << "locks stay";

    // Beginning a second scene without ending the first: cancel restores only the second.
    editor->begin("dice");
    store.set("30", "count", *dice);
    // This begin() replaces the values remembered for dice, so the 30 can no longer be undone and
    // is still there at the end.
    editor->begin("zen-garden");
    const auto zenBefore = store.values(*zen);
    store.reset(*zen);
    // Resetting alone changes nothing here, as zen-garden was never altered. Flipping each toggle
    // away from its default gives cancel() something to restore, without naming any option.
    for (const auto& option : zen->options.value_or(std::vector<SceneDescriptor::Option>{}))
        if (option.kind == SceneDescriptor::Option::Kind::toggle)
            store.set(option.defaultValue == "true" ? "false" : "true", option.id, *zen);
    editor->cancel();
    EXPECT_EQ(store.values(*zen), zenBefore);
    EXPECT_EQ(count(), "30");

    // Without an edit: cancel only clears (still a change for observers), apply does nothing.
    int notices = 0;
    auto watch = editor->objectWillChange.publisher().sink([&] { ++notices; });
    posts.clear();
    editor->cancel();
    editor->apply();
    // The one notice comes from cancel(); apply() without an edit stays silent.
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(posts.empty());
}

TEST_F(SceneEditorTest, ApplyHandsTheSceneOverBeforeAnnouncingTheFinalValues) {
    std::vector<std::string> calls;
    editor->onApply = [&](const std::string& id) { calls.push_back(id + " " + (editor->editing() ? "editing" : "done")); };
    editor->begin("dice");
    catalog->store().set("5", "count", *dice);
    editor->apply();
    // Both the hook and the announcement find the edit already ended, unlike in cancel(), where
    // the announcement still saw it open.
    EXPECT_EQ(calls, (std::vector<std::string>{"dice done"}));
    EXPECT_EQ(posts, (std::vector<std::string>{"- 5"}));
    EXPECT_EQ(editor->desktopValues("dice", *dice).at("count"), "5");

    editor->onApply = nullptr;
    editor->begin("dice");
    editor->apply();
    EXPECT_EQ(posts.size(), 2u) << "without a hook the edit still ends and is announced";
}

TEST(SceneStill, KeepsOneStillOfTheRunningSceneUntilItGoesStale) {
    double now = 1000;
    // The clock is read through a reference to now, so assigning to now moves the time for the
    // still.
    SceneStill still([&] { return now; });
    std::optional<std::string> current;
    int captures = 0;
    bool cameraReady = false;
    still.currentSceneID = [&] { return current; };
    EXPECT_FALSE(still.image("dice")) << "no capture hook yet";
    still.capture = [&](int width) -> SceneStill::Picture {
        EXPECT_EQ(width, 1200);
        ++captures;
        return cameraReady ? std::make_shared<const platform::Bitmap>(4, 4) : nullptr;
    };

    // This request and the one for zen-garden are turned down before the camera is asked, because
    // the id has to match the running scene. That is why neither adds to captures.
    EXPECT_FALSE(still.image("dice")) << "the wallpaper is off, or not a scene";
    current = "dice";
    EXPECT_FALSE(still.image("zen-garden"));
    EXPECT_FALSE(still.image("dice")) << "no finished frame yet";
    cameraReady = true;
    // The earlier failure was not remembered: the next request tries again and keeps the result.
    const auto first = still.image("dice");
    ASSERT_TRUE(first);
    EXPECT_EQ(still.image("dice"), first);
    EXPECT_EQ(captures, 2) << "one failed try, then one capture for both calls";

    // A scene that does not wake by itself always goes stale.
    for (int i = 1; i <= 2; ++i) {
        // The second round finds no still to let go of, since none was taken in between, but the
        // revision rises all the same.
        EXPECT_TRUE(still.sceneSettled(false));
        EXPECT_EQ(still.revision(), i);
    }
    ASSERT_TRUE(still.image("dice"));
    EXPECT_EQ(captures, 3);
    // Discards the picture without raising the revision, so the next request captures again.
    still.dropKept();
    EXPECT_EQ(still.revision(), 2);
    still.image("dice");
    EXPECT_EQ(captures, 4);

    // A self-waking scene lets go at most once per 30 s, unless its look changed.
    current = "neon-ink";
    struct Settle {
        double at;
        bool lookChanged;
        bool dropped;
    };
    // The 30 s run from the last drop made by time. After 1000, both 1010 and 1029 are too early.
    // The changed look at 1029.5 drops at once but does not restart the wait, or 1030 would be
    // refused. From 1030 on, 1045 is too early and 1060 is just enough.
    for (const auto& step : std::vector<Settle>{{1000, false, true},
                                                {1010, false, false},
                                                {1029, false, false},
                                                {1029.5, true, true},
                                                {1030, false, true},
                                                {1045, false, false},
                                                {1060, false, true}}) {
        now = step.at;
        EXPECT_EQ(still.sceneSettled(step.lookChanged), step.dropped) << step.at;
    }
    // The clock still stands at 1060, the moment of the last drop, so neon-ink would be held back
    // here. With no current scene the wait does not apply.
    current.reset();
    EXPECT_TRUE(still.sceneSettled(false)) << "no current scene";
}

} // namespace
} // namespace tessaly
