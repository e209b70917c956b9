/*
 * Checks how much energy scenes may spend, mostly with tables whose rows pair an input with an
 * expected result. The first part hands EnergyInputs to EnergyPolicy and compares its answers: run
 * or pause, the frame rate and scale, the cap for the weather, whether windows are watched and how
 * much of an area they cover. The rest checks the raw values behind the inputs and the light,
 * moderate or heavy level that SceneConsumption derives from measured memory, CPU and GPU use.
 * Table rows share no state, and a failing row prints its name or values while the rows after it
 * still run.
 */
#include "TessalyEngine/Scenes/EnergyPolicy.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "TessalyEngine/Scenes/SceneConsumption.hpp"

#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace tessaly {
namespace {

using Reason = EnergyDecision::Reason;
using Thermal = EnergyInputs::Thermal;
using Memory = EnergyInputs::Memory;
using Mode = PerformanceMode;

// The expected decision for a scene that draws. The fields go by position: not paused, reason,
// frame cap, render scale, release delay. The delay is 5 unless a row passes 2, as the rows on
// battery or in low power mode do.
EnergyDecision running(int fps, double scale, double releaseAfter = 5) {
    return {false, Reason::running, fps, scale, releaseAfter};
}
// A paused decision has a frame cap of 0 and a scale of 1 whatever the mode, so the paused rows
// pin those two values as well as the reason.
EnergyDecision pausedFor(Reason reason, double releaseAfter = 5) {
    return {true, reason, 0, 1, releaseAfter};
}

// Builds inputs from a base with a change applied, so every row names only what differs.
template <typename Change> EnergyInputs with(Change change) {
    // Rows build on the defaults of EnergyInputs, which decide 60 frames a second at scale 1.5.
    // Changing a default therefore shifts rows that never mention that field.
    EnergyInputs inputs;
    change(inputs);
    return inputs;
}

// Besides single inputs, the rows fix which reason wins when several apply: asleep before locked,
// locked before covered and heat, battery before low power mode. Limits on the frame rate combine
// by taking the lowest, while the scale follows the mode unless serious heat or a memory warning
// brings it down to 1.
TEST(EnergyPolicy, DecidesForScenes) {
    // Comparisons with NaN are false, so a coverage that is not a number must reach neither the
    // 0.9 nor the 0.995 threshold, and its row expects the plain decision.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        EnergyInputs inputs;
        EnergyDecision decision;
    };
    // Coverage has two steps: from 0.9 the rate falls to 30, and from 0.995 the scene pauses, with
    // 0.9949 still running. The display limit is a ceiling with a floor of 1: a limit of 48 lowers
    // 60 to 48, and a limit of 0 still gives 1, so a running scene is not handed a rate of zero.
    const std::vector<Case> cases = {
        {"plain automatic", {}, running(60, 1.5)},
        {"plain maximum", with([](auto& i) { i.mode = Mode::maximum; }), running(60, 2)},
        {"plain efficient", with([](auto& i) { i.mode = Mode::efficient; }), running(30, 1)},
        {"maximum interacting on 120 Hz",
         with([](auto& i) { i.mode = Mode::maximum; i.interacting = true; i.displayMaximumFPS = 120; }),
         running(120, 2)},
        {"maximum interacting on battery",
         with([](auto& i) { i.mode = Mode::maximum; i.interacting = true; i.displayMaximumFPS = 120;
                            // Battery power takes the rate from 120 down to 30 even during
                            // interaction, yet the scale stays at 2. The release delay drops from
                            // 5 to 2.
                            i.onBattery = true; }),
         running(30, 2, 2)},
        {"maximum not interacting on 120 Hz",
         with([](auto& i) { i.mode = Mode::maximum; i.displayMaximumFPS = 120; }), running(60, 2)},
        {"automatic on battery", with([](auto& i) { i.onBattery = true; }), running(30, 1.5, 2)},
        {"automatic in low power mode", with([](auto& i) { i.lowPowerMode = true; }),
         running(30, 1.5, 2)},
        {"thermal serious", with([](auto& i) { i.thermal = Thermal::serious; }), running(30, 1)},
        {"thermal fair", with([](auto& i) { i.thermal = Thermal::fair; }), running(60, 1.5)},
        {"thermal serious efficient",
         with([](auto& i) { i.thermal = Thermal::serious; i.mode = Mode::efficient; }),
         running(30, 1)},
        {"memory warning maximum",
         with([](auto& i) { i.memory = Memory::warning; i.mode = Mode::maximum; }), running(30, 1)},
        {"covered exactly 0.9", with([](auto& i) { i.covered = 0.9; }), running(30, 1.5)},
        {"covered 0.9949", with([](auto& i) { i.covered = 0.9949; }), running(30, 1.5)},
        {"covered 0.995", with([](auto& i) { i.covered = 0.995; }), pausedFor(Reason::covered)},
        {"covered NaN", with([&](auto& i) { i.covered = nan; }), running(60, 1.5)},
        {"display asleep", with([](auto& i) { i.displayAsleep = true; i.screenLocked = true; }),
         pausedFor(Reason::asleep)},
        {"locked, covered and hot",
         with([](auto& i) { i.screenLocked = true; i.covered = 1; i.thermal = Thermal::critical; }),
         pausedFor(Reason::locked)},
        {"on the lock screen fully covered",
         with([](auto& i) { i.screenLocked = true; i.shownOnLockScreen = true; i.covered = 1; }),
         running(60, 1.5)},
        {"shown on lock screen while unlocked and covered",
         with([](auto& i) { i.shownOnLockScreen = true; i.covered = 1; }),
         pausedFor(Reason::covered)},
        {"on the lock screen and hot",
         with([](auto& i) { i.screenLocked = true; i.shownOnLockScreen = true;
                            // Being shown on the lock screen lifts the pauses for locking and for
                            // coverage, but not the one for critical heat.
                            i.thermal = Thermal::critical; }),
         pausedFor(Reason::tooHot)},
        {"critical heat on battery",
         with([](auto& i) { i.thermal = Thermal::critical; i.onBattery = true; }),
         pausedFor(Reason::tooHot, 2)},
        {"critical heat on power", with([](auto& i) { i.thermal = Thermal::critical; }),
         pausedFor(Reason::tooHot)},
        {"critical memory", with([](auto& i) { i.memory = Memory::critical; }),
         pausedFor(Reason::lowMemory)},
        {"pause on battery", with([](auto& i) { i.onBattery = true; i.pauseOnBattery = true; }),
         pausedFor(Reason::battery, 2)},
        {"battery without the setting", with([](auto& i) { i.onBattery = true; }),
         running(30, 1.5, 2)},
        {"pause in low power mode",
         with([](auto& i) { i.lowPowerMode = true; i.pauseInLowPowerMode = true; }),
         pausedFor(Reason::lowPowerMode, 2)},
        {"low power setting without the mode", with([](auto& i) { i.pauseInLowPowerMode = true; }),
         running(60, 1.5)},
        {"battery and low power both paused",
         with([](auto& i) { i.onBattery = true; i.pauseOnBattery = true; i.lowPowerMode = true;
                            // With both settings on, battery is the reason reported, not low power
                            // mode.
                            i.pauseInLowPowerMode = true; }),
         pausedFor(Reason::battery, 2)},
        {"display limit 0", with([](auto& i) { i.displayMaximumFPS = 0; }), running(1, 1.5)},
        {"display limit 1", with([](auto& i) { i.displayMaximumFPS = 1; }), running(1, 1.5)},
        {"display limit 48", with([](auto& i) { i.displayMaximumFPS = 48; }), running(48, 1.5)},
    };
    for (const auto& c : cases) {
        const EnergyDecision decision = EnergyPolicy::decide(c.inputs);
        EXPECT_EQ(decision, c.decision)
            << c.name << ": got " << (decision.paused ? "paused " : "running ")
            << rawValue(decision.reason) << " " << decision.maxFPS << " fps at "
            << decision.renderScale << "x, release after " << decision.releaseAfter;
    }
}

// A scene's own wake on a CPU rasteriser with the pointer away is drawn at 20 frames a second (or
// what its motion needs, when less) and half the pixels per point each way; on a GPU, with the pointer on the scene, while pressed or
// for a run the user started, nothing changes. A lower cap of its own stays.
TEST(EnergyPolicy, LightensUnwatchedWakesOnACpuRasteriser) {
    // Sets the three conditions of a lightened wake first and applies the row's change last, so a
    // row can switch one of them off again, as the GPU row does with softwareRenderer.
    const auto wake = [](auto change) {
        return with([&](EnergyInputs& i) {
            i.softwareRenderer = true;
            i.pointerAway = true;
            i.wakingByItself = true;
            change(i);
        });
    };
    // A lightened wake differs from a plain running decision in its detail and its motionPaced
    // flag. The renderScale argument keeps the mode's own value, 1.5 or 2, because the reduction
    // is carried by detail.
    const auto lightened = [](int fps, double scale, double releaseAfter = 5) {
        EnergyDecision decision = running(fps, scale, releaseAfter);
        decision.detail = EnergyPolicy::softwareWakeDetail;
        decision.motionPaced = true;
        return decision;
    };
    struct Case {
        const char* name;
        EnergyInputs inputs;
        EnergyDecision decision;
    };
    // The wake's 20 is one more ceiling: battery's 30 leaves it at 20, and a 12 Hz display lowers
    // it to 12. The four rows that break one condition get the plain 60 at 1.5 back. A pause wins
    // over lightening and carries neither the detail nor the flag.
    const std::vector<Case> cases = {
        {"CPU, pointer away, wake", wake([](auto&) {}), lightened(20, 1.5)},
        {"the same in maximum mode", wake([](auto& i) { i.mode = Mode::maximum; }), lightened(20, 2)},
        {"the same on battery", wake([](auto& i) { i.onBattery = true; }), lightened(20, 1.5, 2)},
        {"a display slower than the wake's rate", wake([](auto& i) { i.displayMaximumFPS = 12; }),
         lightened(12, 1.5)},
        {"GPU", wake([](auto& i) { i.softwareRenderer = false; }), running(60, 1.5)},
        {"pointer on the scene", wake([](auto& i) { i.pointerAway = false; }), running(60, 1.5)},
        {"pressed", wake([](auto& i) { i.interacting = true; }), running(60, 1.5)},
        {"a run the user started", wake([](auto& i) { i.wakingByItself = false; }),
         running(60, 1.5)},
        {"paused under windows", wake([](auto& i) { i.covered = 1; }), pausedFor(Reason::covered)},
    };
    for (const auto& c : cases) {
        const EnergyDecision decision = EnergyPolicy::decide(c.inputs);
        EXPECT_EQ(decision, c.decision)
            << c.name << ": got " << decision.maxFPS << " fps at " << decision.renderScale
            << "x, detail " << decision.detail;
    }
}

// The weather gets a smaller answer than a scene: whether to suspend and an optional cap, where
// nullopt means no cap. The two can differ for the same inputs: fully covered on the lock screen,
// a scene runs at 60 while the weather is capped at 30.
TEST(EnergyPolicy, DecidesForTheWeather) {
    using Verdict = EnergyPolicy::WeatherVerdict;
    struct Case {
        const char* name;
        EnergyInputs inputs;
        Verdict verdict;
    };
    // Suspending wins over capping. On battery alone the cap is 30, but with pauseOnBattery set
    // the verdict is suspended and its cap is empty.
    const std::vector<Case> cases = {
        {"plain", {}, {false, std::nullopt}},
        {"paused", with([](auto& i) { i.displayAsleep = true; }), {true, std::nullopt}},
        {"battery", with([](auto& i) { i.onBattery = true; }), {false, 30}},
        {"low power", with([](auto& i) { i.lowPowerMode = true; }), {false, 30}},
        {"memory warning", with([](auto& i) { i.memory = Memory::warning; }), {false, 30}},
        {"thermal serious", with([](auto& i) { i.thermal = Thermal::serious; }), {false, 30}},
        {"mostly covered", with([](auto& i) { i.covered = 0.9; }), {false, 30}},
        {"efficient", with([](auto& i) { i.mode = Mode::efficient; }), {false, 30}},
        {"maximum", with([](auto& i) { i.mode = Mode::maximum; }), {false, std::nullopt}},
        {"on the lock screen fully covered",
         with([](auto& i) { i.screenLocked = true; i.shownOnLockScreen = true; i.covered = 1; }),
         {false, 30}},
        {"paused on battery", with([](auto& i) { i.onBattery = true; i.pauseOnBattery = true; }),
         {true, std::nullopt}},
    };
    for (const auto& c : cases) {
        const Verdict verdict = EnergyPolicy::weather(c.inputs);
        // The -1 stands for a missing cap in the failure text; the comparison itself uses the
        // optional.
        EXPECT_EQ(verdict, c.verdict) << c.name << ": got suspend " << verdict.suspend << " cap "
                                      << verdict.cap.value_or(-1);
    }
}

// The rows fit one rule: watch while awake if others animate, or if enabled and either animating
// or paused by cover. The last case matters because a scene paused under windows needs the watcher
// to notice that they have moved away.
TEST(EnergyPolicy, WatchesWindowsOnlyWhenSomethingCouldReact) {
    struct Case {
        bool enabled, animating, othersAnimate, pausedByCover, awake, watches;
    };
    // Rows spell out Case because a range-for cannot deduce an element type from bare nested
    // braces.
    for (const auto& c : {Case{true, true, false, false, true, true},
                          Case{true, false, false, true, true, true},
                          Case{true, false, false, false, true, false},
                          Case{false, true, false, true, true, false},
                          Case{false, false, true, false, true, true},
                          Case{true, true, true, true, false, false}}) {
        EXPECT_EQ(EnergyPolicy::watchesWindows(c.enabled, c.animating, c.othersAnimate,
                                               c.pausedByCover, c.awake),
                  c.watches)
            << c.enabled << c.animating << c.othersAnimate << c.pausedByCover << c.awake;
    }
}

// Turns the visible part of a screen, measured from the bottom left, into an area measured from
// the top. In the first row the visible frame ends at 70 + 985 = 1055, so the area starts at 1080
// - 1055 = 25.
TEST(EnergyPolicy, UsableArea) {
    using platform::Rect;
    // The display starts at x 1440 rather than 0, so a result that lost the origin would fail.
    const Rect display{1440, 0, 1920, 1080};
    struct Case {
        const char* name;
        Rect screenFrame, visibleFrame, area;
    };
    // When either frame is empty, or the visible one misses the display, the whole display is the
    // answer, so callers do not get an empty area. In the last row the offset of 5000 is far
    // beyond the width of 1920.
    for (const auto& c : {
             // Menu bar of 25 at the top and a Dock of 70 at the bottom, in bottom-left
             // coordinates: the visible frame starts 70 up and ends 25 below the top.
             Case{"menu bar and dock", {1440, 0, 1920, 1080}, {1440, 70, 1920, 985},
                  {1440, 25, 1920, 985}},
             Case{"dock on the left", {1440, 0, 1920, 1080}, {1520, 0, 1840, 1055},
                  {1520, 25, 1840, 1055}},
             Case{"no menu bar or dock", {1440, 0, 1920, 1080}, {1440, 0, 1920, 1080}, display},
             Case{"empty visible frame", {1440, 0, 1920, 1080}, {1440, 0, 0, 1080}, display},
             Case{"empty screen frame", {0, 0, 0, 0}, {1440, 0, 1920, 1080}, display},
             Case{"visible frame outside the display", {0, 0, 100, 100}, {5000, 0, 100, 100},
                  display},
         }) {
        EXPECT_EQ(EnergyPolicy::usableArea(display, c.screenFrame, c.visibleFrame), c.area)
            << c.name;
    }
}

// Coverage is the share of sample points that lie in at least one window, so overlaps need no
// special handling.
TEST(EnergyPolicy, CoverageSamplesAGrid) {
    using platform::Rect;
    const platform::Size area{1000, 500};
    struct Case {
        const char* name;
        std::vector<Rect> windows;
        double covered;
    };
    // In the overlap row the third window spans 250 to 500 and lies inside the other two, so 24 of
    // 48 columns are hit and the result stays 0.5. A window's right edge is exclusive: ending on
    // the first point misses it, and 1e-9 more takes in a whole column, 1/48.
    for (const auto& c : {
             Case{"none", {}, 0},
             Case{"left half", {{0, 0, 500, 500}}, 0.5},
             Case{"everything", {{-10, -10, 2000, 2000}}, 1},
             Case{"overlapping halves count once", {{0, 0, 500, 500}, {0, 0, 500, 500}, {250, 0, 250, 500}},
                  0.5},
             // Sample points lie at 1000 * (i + 0.5) / 48; the edge through the first point
             // (10.4166...) leaves it out.
             Case{"edge through a sample point", {{0, 0, 1000.0 * 0.5 / 48, 500}}, 0},
             Case{"edge just past a sample point", {{0, 0, 1000.0 * 0.5 / 48 + 1e-9, 500}},
                  1.0 / 48},
         }) {
        // Compares with a tolerance of a few rounding steps, as fractions such as 1/48 have no
        // exact binary form.
        EXPECT_DOUBLE_EQ(EnergyPolicy::covered(area, c.windows, 48), c.covered) << c.name;
    }
    const std::vector<Rect> all{{0, 0, 10, 10}};
    // An area without width has nothing to cover and gives 0, even with a window over its origin.
    EXPECT_EQ(EnergyPolicy::covered({0, 500}, all, 48), 0);
    // Two steps put the samples at 10 * 0.5 / 2 = 2.5 and 10 * 1.5 / 2 = 7.5, both inside the
    // window.
    EXPECT_EQ(EnergyPolicy::covered({10, 10}, all, 2), 1);
}

// Numbers just outside the known levels, -1 and 4 for heat, -1 and 3 for memory, give an empty
// result rather than the nearest level.
TEST(EnergyInputs, LevelsFromRawValues) {
    EXPECT_EQ(EnergyInputs::thermalFromRawValue(3), Thermal::critical);
    EXPECT_EQ(EnergyInputs::memoryFromRawValue(1), Memory::warning);
    for (int raw : {-1, 4}) EXPECT_FALSE(EnergyInputs::thermalFromRawValue(raw)) << raw;
    for (int raw : {-1, 3}) EXPECT_FALSE(EnergyInputs::memoryFromRawValue(raw)) << raw;
    // Levels compare by severity, so a threshold such as serious or worse can be a single
    // comparison.
    EXPECT_LT(Thermal::fair, Thermal::serious);
    EXPECT_GT(Memory::critical, Memory::warning);
}

// Each mode has to survive the trip to its raw value and back. The joined string pins the order of
// allPerformanceModes along with the titles.
TEST(PerformanceMode, RawValuesAndTitles) {
    std::string names;
    for (Mode mode : allPerformanceModes) {
        EXPECT_EQ(performanceModeFromRawValue(rawValue(mode)), mode);
        names += std::string(title(mode)) + ";";
    }
    EXPECT_EQ(names, "Automatic;Maximum;Efficient;");
    // A title is not a raw value, so looking a mode up by its title finds nothing.
    EXPECT_FALSE(performanceModeFromRawValue("Automatic"));
    EXPECT_FALSE(performanceModeFromRawValue(""));
}

// The worst single measure decides the level; good values elsewhere do not make up for it. The
// numbers are memory in MB, CPU at rest, CPU while moving and, after the text, GPU while moving,
// which may be absent.
TEST(SceneConsumption, Levels) {
    using Level = SceneConsumption::Level;
    struct Case {
        SceneConsumption consumption;
        Level level;
    };
    for (const auto& c : {
             // 60 MB, 5% moving and 6% GPU still count as light, and so does 0.49% at rest, while
             // 0.5% at rest is already moderate and 2% is heavy.
             Case{{60, 0.49, 5, "", 6}, Level::light},
             Case{{60, 0, 5, "", std::nullopt}, Level::light},
             Case{{10, 0.5, 1, "", std::nullopt}, Level::moderate},
             Case{{10, 0, 15, "", 1}, Level::moderate},
             Case{{10, 0, 1, "", 6.1}, Level::moderate},
             Case{{150.5, 0, 1, "", std::nullopt}, Level::heavy},
             Case{{10, 2, 1, "", std::nullopt}, Level::heavy},
             Case{{10, 0, 1, "", 25.5}, Level::heavy},
         }) {
        EXPECT_EQ(c.consumption.level(), c.level)
            << c.consumption.memoryExtra << " MB " << c.consumption.cpuAtRest << " "
            << c.consumption.cpuMoving << " " << c.consumption.gpuMoving.value_or(-1);
    }
}

// Percentages under 10 keep one decimal and lose a trailing zero: 3.04 reads 3%, and 9.96 rounds
// up to 10%. Larger ones are whole, with halves rounded up: 14.5 gives 15%, as 150.5 MB gives 151
// MB. Without a GPU value its part is left out.
TEST(SceneConsumption, Labels) {
    struct Case {
        SceneConsumption consumption;
        const char* label;
    };
    for (const auto& c : {
             Case{{41, 0, 4.9, "", 0.6}, "Light · 41 MB · 0% at rest · 4.9% moving · 0.6% GPU"},
             Case{{150.5, 9.96, 10.4, "", std::nullopt},
                  "Heavy · 151 MB · 10% at rest · 10% moving"},
             Case{{28, 0.4, 6.6, "", 14.5}, "Moderate · 28 MB · 0.4% at rest · 6.6% moving · 15% GPU"},
             Case{{10, 3.0, 3.04, "", 16}, "Heavy · 10 MB · 3% at rest · 3% moving · 16% GPU"},
         }) {
        EXPECT_EQ(c.consumption.label(), c.label);
    }
}

TEST(SceneConsumption, LabelsFollowTheStringTable) {
    tessaly::testing::TemporaryDirectory folder;
    {
        // The inner block closes the stream before the table is loaded; otherwise the text could
        // still sit in the buffer and the file would read as empty.
        std::ofstream de(folder / "de.json");
        // The json delimiter is needed because the first key contains a parenthesis followed by a
        // quote, which would end a plain raw string there.
        de << R"json({"Light (energy use)": "Leicht",
                  "%@ · %lld MB · %@ at rest · %@ moving": "%1$@ · %2$lld MB · %3$@ ruhend · %4$@ bewegt",
                  "%@ GPU": "%@ GPU-Last"})json";
    }
    const auto german = platform::StringTable::load(folder.path(), {"de"});
    const SceneConsumption dice{41, 0, 4.9, "", 0.6};
    EXPECT_EQ(dice.label(german), "Leicht · 41 MB · 0% ruhend · 4.9% bewegt · 0.6% GPU-Last");
    // A level word without a translation falls back to English, not to its key.
    const SceneConsumption heavy{400, 0, 1, "", std::nullopt};
    EXPECT_EQ(heavy.label(german), "Heavy · 400 MB · 0% ruhend · 1% bewegt");
}

// Ties the measurements to the list of scene ids: equal sizes and a match for each id mean that a
// scene added to one place alone fails here.
TEST(SceneConsumption, MeasuredScenes) {
    const auto& measured = NativeScenes::measured();
    ASSERT_EQ(measured.size(), NativeScenes::ids.size());
    // Scenes outside this list must be light, and none may be heavy. A new measurement that
    // crosses a level means editing this list.
    const std::vector<std::string> moderate{"zen-garden", "leaf-wind", "black-hole", "cosmos",
                                            "petals",     "ribbons",   "waves"};
    for (std::string_view id : NativeScenes::ids) {
        const auto found = measured.find(std::string(id));
        // Has to stop the test on a missing id, since the next lines dereference the iterator.
        ASSERT_NE(found, measured.end()) << id;
        EXPECT_TRUE(found->second.gpuMoving) << id;
        const bool isModerate = std::find(moderate.begin(), moderate.end(), id) != moderate.end();
        EXPECT_EQ(found->second.level(), isModerate ? SceneConsumption::Level::moderate
                                                    : SceneConsumption::Level::light)
            << id;
    }
    EXPECT_EQ(measured.at("dice").label(), "Light · 41 MB · 0% at rest · 4.9% moving · 0.6% GPU");
}

} // namespace
} // namespace tessaly
