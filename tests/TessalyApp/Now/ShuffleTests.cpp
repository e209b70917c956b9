/*
 * Checks the shuffle that puts a random wallpaper on the desktop together with a weather and a
 * music station, and the short texts that say what the desktop shows. A shuffle test first builds
 * a catalogue with makeWallpaper, because shuffle() dereferences the pointer that it fills. The
 * Shuffle then runs in one go through surprise, or through draw and apply when the plan itself is
 * to be checked. Random numbers come from a script, so each expected pick can be worked out by
 * hand, and the effects are read back from the fixture's settings, player and desk.
 */
#include "TessalyApp/Now/Shuffle.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Media/OfflineAudioOutput.hpp"
#include "Platform/System/HapticFeedbackPerformer.hpp"
#include "TessalyApp/Now/NowText.hpp"
#include "TessalyApp/Now/NowWeather.hpp"
#include "TessalyApp/SettingsModels/WeatherPreset.hpp"
#include "TessalyApp/Sound/SoundCenter.hpp"
#include "TessalyApp/Sound/SoundEngine.hpp"
#include "TessalyApp/SettingsModels/SoundSettings.hpp"
#include "TessalyApp/Wallpaper/WallpaperDesk.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "tests/TessalyApp/Now/NowTestSupport.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <set>

namespace tessaly {
namespace {

// Notes each start and makes no sound. Repeated starts of one station are kept too, in call order,
// which is how a test tells a restart from music that simply goes on.
class RecordingMusicPlayer final : public MusicPlayer {
public:
    RecordingMusicPlayer() : MusicPlayer(Services{}) {}
    void play(const Station& station) override {
        started.push_back(station.id);
        // Keeps the base class's idea of what is playing in step; the cases where music already
        // plays depend on it.
        setPlaying(station);
    }
    void stop() override { setPlaying(std::nullopt); }
    std::vector<std::string> started;
};

// The file under the url need not exist: in this fixture a wallpaper counts as usable by its id
// alone.
Wallpaper item(std::string id, std::vector<std::string> presets = {}) {
    return {.id = id, .title = id, .presets = std::move(presets), .source = {.url = "/pictures/" + id + ".png"}};
}

class ShuffleTest : public ::testing::Test {
protected:
    // The performer is shared by all tests in the process, so feedback left by an earlier one
    // would spoil the counts below.
    void SetUp() override { platform::HapticFeedbackPerformer::defaultPerformer().clear(); }

    // Builds new settings on fresh defaults, so a test that calls this again has to select a
    // wallpaper again. The set is captured by value because the predicate outlives this call.
    void makeWallpaper(std::vector<Wallpaper> catalog, std::set<std::string> usable) {
        wallpaper = std::make_shared<WallpaperSettings>(
            testing::freshDefaults(), std::move(catalog),
            [usable](const Wallpaper& w) { return usable.contains(w.id); });
    }
    // Each call makes a new Shuffle. What must last from one shuffle to the next (desk, presets,
    // weatherBefore) therefore lives in the fixture.
    Shuffle shuffle() {
        return {.settings = settings, .wallpaper = *wallpaper, .center = *center, .desk = desk, .presets = presets,
                .weatherBefore = weatherBefore};
    }
    // Answers the scripted indexes in turn (0 once they run out) and notes each count it is asked for.
    RandomIndex scripted(std::deque<std::size_t> answers = {}) {
        // The answers are the lambda's own copy, hence mutable, while counts belongs to the
        // fixture and collects from every script of a test.
        return [this, answers](std::size_t count) mutable {
            counts.push_back(count);
            if (answers.empty()) return std::size_t(0);
            const auto next = answers.front();
            answers.pop_front();
            return next;
        };
    }

    // Declared first because center is built on its loop; members are destroyed in reverse order,
    // so the loop also outlives center.
    platform::ManualMainLoopScope scope;
    WeatherSettings settings{testing::freshDefaults()};
    SoundSettings sound{testing::freshDefaults()};
    std::shared_ptr<RecordingMusicPlayer> music = std::make_shared<RecordingMusicPlayer>();
    std::shared_ptr<SoundCenter> center = SoundCenter::make(
        sound, music, SoundEngine::make(std::make_shared<platform::OfflineAudioOutput>(), scope.loop(), {}), scope.loop());
    std::shared_ptr<WallpaperSettings> wallpaper;
    WallpaperDesk desk;
    PresetSwitch presets;
    std::vector<WeatherKind> weatherBefore;
    std::vector<std::size_t> counts;
};

TEST_F(ShuffleTest, DrawsFromUsableFavouritesOnlyWhenThereAreTwo) {
    makeWallpaper({item("a"), item("b"), item("c"), item("d"), item("remote")}, {"a", "b", "c", "d"});
    wallpaper->setSelectedID(std::string("a"));

    // One usable favourite among starred ones: the whole usable catalogue but the current one.
    wallpaper->setFavorites({"remote", "c"});
    // "remote" is not usable, which leaves "c" as a single favourite, too few to draw from. The
    // candidates are b, c and d, so the count is 3 and index 2 gives "d".
    EXPECT_EQ(randomPick(*wallpaper, scripted({2}))->id, "d");
    EXPECT_EQ(counts.back(), 3u);

    // Two usable favourites, one of them on the desktop: always the other.
    wallpaper->setFavorites({"a", "remote", "c"});
    // randomPick does not select what it returns: "a" stays current, so each round again has "c"
    // as its one candidate.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(randomPick(*wallpaper, scripted())->id, "c");
    EXPECT_EQ(counts.back(), 1u);

    // The only usable wallpaper is picked again even though it is selected.
    makeWallpaper({item("a"), item("remote")}, {"a"});
    wallpaper->setSelectedID(std::string("a"));
    EXPECT_EQ(randomPick(*wallpaper, scripted())->id, "a");
    makeWallpaper({item("remote")}, {});
    // With nothing usable there is no pick, and surprise returns false without any haptic
    // feedback.
    EXPECT_FALSE(randomPick(*wallpaper, scripted()));
    EXPECT_FALSE(shuffle().surprise(scripted()));
    EXPECT_TRUE(platform::HapticFeedbackPerformer::defaultPerformer().performed().empty());
}

TEST_F(ShuffleTest, AppliesTheWallpaperThroughTheDeskWithAWeatherAndAStation) {
    // With "a" selected, "b" is the only candidate, so the script's default index 0 must give the
    // wallpaper that carries the preset.
    makeWallpaper({item("a"), item("b", {"thunderstorm"})}, {"a", "b"});
    wallpaper->setSelectedID(std::string("a"));
    settings.setSkyOn(true);
    sound.setAmbientOn(false);

    ASSERT_TRUE(shuffle().surprise(scripted()));
    EXPECT_EQ(wallpaper->selectedID(), "b");
    EXPECT_TRUE(wallpaper->isOn());
    EXPECT_FALSE(settings.skyOn());
    EXPECT_EQ(WeatherPreset::active(settings)->id, "thunderstorm");
    EXPECT_FALSE(sound.ambientOn()) << "the ambient sound is never changed";
    // Index 4 relies on the order of the preset table; the assertion below stops the test if
    // another preset moves there. A preset may name no station, and then the music checks are
    // passed over.
    const auto station = WeatherPreset::all()[4].sound.station;
    ASSERT_EQ(WeatherPreset::all()[4].id, "thunderstorm");
    if (station) {
        EXPECT_EQ(music->started, (std::vector<std::string>{*station}));
        EXPECT_EQ(sound.selectedStation(), station);
    }
    EXPECT_EQ(platform::HapticFeedbackPerformer::defaultPerformer().performed().size(), 1u);
    // The desk remembered the live sky, so switching the wallpaper off hands back to it.
    desk.setOn(false, *wallpaper, settings);
    EXPECT_TRUE(settings.skyOn());
}

TEST_F(ShuffleTest, IndoorWallpapersSwitchTheWeatherOffAndRememberIt) {
    makeWallpaper({item("desk-2am", {"rainy-window"}), item("a")}, {"desk-2am", "a"});
    wallpaper->setSelectedID(std::string("a"));
    settings.setRainOn(true);
    settings.setSnowOn(true);
    sound.setPresetMusic(true);
    // Drawn and applied separately, so the plan can be looked at before its effects. The preset is
    // a rainy one, yet the plan switches the weather off and takes only the station from the
    // preset.
    const auto plan = shuffle().draw(scripted());
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->weather.which, ShufflePlan::Weather::Case::off);
    EXPECT_EQ(plan->station, std::optional<std::string>("rainy-window")) << "the preset's station, indoors too";
    shuffle().apply(*plan);
    EXPECT_FALSE(NowWeather::isOn(settings));
    // The whole list is compared, so a kind that was not on before must not turn up in it.
    EXPECT_EQ(weatherBefore, (std::vector<WeatherKind>{WeatherKind::rain, WeatherKind::snow}));
    EXPECT_EQ(music->started, (std::vector<std::string>{"rainy-window"}));
    EXPECT_EQ(NowText::weather(settings), "Clear");

    // The Weather card brings exactly those kinds back.
    NowWeather::set(true, settings, weatherBefore);
    EXPECT_TRUE(settings.rainOn());
    EXPECT_TRUE(settings.snowOn());
    EXPECT_FALSE(settings.firefliesOn());
}

TEST_F(ShuffleTest, MusicStartsOnlyWhenNothingPlaysOrThePresetNamesAnotherStation) {
    // playing and selected describe the state before the shuffle. drawn is the station in the
    // plan, where nullopt leaves the music alone, and started is what apply really starts. The two
    // can differ: in the fifth row the plan names "rainy-window", but apply starts nothing because
    // that station already plays.
    struct Case {
        std::string name;
        std::vector<std::string> presets;
        bool presetMusic;
        std::optional<std::string> playing, selected;
        std::optional<std::string> drawn;
        std::vector<std::string> started;
    };
    const auto first = Station::builtIn().front().id;
    const auto second = Station::builtIn()[1].id;
    const std::vector<Case> cases{
        {"nothing plays, no preset: the first built-in station", {}, true, std::nullopt, std::nullopt, first, {first}},
        {"nothing plays, no preset: the selected station", {}, true, std::nullopt, second, second, {second}},
        {"music plays, no preset: it goes on", {}, true, second, std::nullopt, std::nullopt, {}},
        {"music plays, preset music off: it goes on", {"rainy-window"}, false, second, std::nullopt, std::nullopt, {}},
        {"the preset's station already plays: not restarted", {"rainy-window"}, true, "rainy-window", std::nullopt,
         "rainy-window", {}},
        {"a preset id that is no preset: as without a preset", {"no-such-preset"}, true, std::nullopt, std::nullopt, first,
         {first}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sound, player and weather settings are shared by all rows. Each row therefore sets its
        // own music state, and the rain amount is compared with its value just before the draw.
        makeWallpaper({item("a"), item("b", c.presets)}, {"a", "b"});
        wallpaper->setSelectedID(std::string("a"));
        sound.setPresetMusic(c.presetMusic);
        sound.setSelectedStation(c.selected);
        music->stop();
        if (c.playing) {
            const auto& all = Station::builtIn();
            const auto found = std::ranges::find(all, *c.playing, &Station::id);
            ASSERT_NE(found, all.end());
            music->play(*found);
        }
        // Playing the row's station above was itself noted as a start, so the list is emptied
        // before the shuffle runs.
        music->started.clear();
        const auto before = settings.rainAmount();
        const auto plan = shuffle().draw(scripted());
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->station, c.drawn);
        shuffle().apply(*plan);
        EXPECT_EQ(music->started, c.started);
        // An unknown preset id must act like no preset at all: the weather is kept and the rain
        // amount stays as it was.
        if (c.presets.empty() || c.presets[0] == "no-such-preset") {
            EXPECT_EQ(plan->weather.which, ShufflePlan::Weather::Case::keep);
            EXPECT_EQ(settings.rainAmount(), before);
        }
    }
}

TEST_F(ShuffleTest, ASecondPresetKeepsTheSnapshotFromBeforeTheFirst) {
    // With two usable wallpapers and the current one left out, the shuffles alternate: from "b" to
    // "a" with first-snow, then from "a" back to "b" with thunderstorm.
    makeWallpaper({item("a", {"first-snow"}), item("b", {"thunderstorm"})}, {"a", "b"});
    settings.setRainOn(false);
    // Fireflies are the mark looked for in the snapshot below, which has to show the state before
    // the first preset.
    settings.setFirefliesOn(true);
    wallpaper->setSelectedID(std::string("b"));
    shuffle().surprise(scripted());
    ASSERT_EQ(WeatherPreset::active(settings)->id, "first-snow");
    const auto snapshot = presets.before();
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->firefliesOn);
    shuffle().surprise(scripted());
    ASSERT_EQ(WeatherPreset::active(settings)->id, "thunderstorm");
    EXPECT_EQ(presets.before(), snapshot);
}

TEST(NowText, SaysWhatTheDesktopShows) {
    WeatherSettings settings(testing::freshDefaults());
    WallpaperSettings wallpaper(testing::freshDefaults(), {item("dunes")}, [](const Wallpaper&) { return true; });
    // The flag decides only while the wallpaper is off. Once it is on, its title wins, and a
    // selected id that is not in the catalogue gives the plain word "Wallpaper".
    EXPECT_EQ(NowText::wallpaper(wallpaper, false), "Your wallpaper");
    EXPECT_EQ(NowText::wallpaper(wallpaper, true), "Live sky");
    wallpaper.setOn(true);
    wallpaper.setSelectedID(std::string("dunes"));
    EXPECT_EQ(NowText::wallpaper(wallpaper, true), "dunes");
    wallpaper.setSelectedID(std::string("gone"));
    EXPECT_EQ(NowText::wallpaper(wallpaper, false), "Wallpaper");

    settings.setRainOn(true);
    settings.setSnowOn(true);
    settings.setWind(0.91);
    EXPECT_EQ(NowText::weather(settings), "Rain + Snow");
    settings.setSnowOn(false);
    settings.setFirefliesOn(true);
    EXPECT_EQ(NowText::weather(settings), "Rain + Fireflies");
    // Settings that match a preset are named by its title instead of by a list of kinds.
    WeatherPreset::all().front().apply(settings);
    EXPECT_EQ(NowText::weather(settings), WeatherPreset::all().front().title);
    // The sky puts out any rain or snow the preset had switched on, so fireflies are the one kind
    // left to name.
    settings.setSkyOn(true);
    settings.setFirefliesOn(true);
    settings.setFirefliesAmount(0.123);
    EXPECT_EQ(NowText::weather(settings), "Fireflies");
}

} // namespace
} // namespace tessaly
