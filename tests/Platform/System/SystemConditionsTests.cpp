/*
 * Checks how power, low-power, thermal and memory state is read from Linux's sysfs, procfs and
 * daemon files, and how changes in it are reported. The reader tests write a small file tree per
 * case and call one static reader on its root, where nullopt means that no source gave an answer.
 * The LinuxSystemConditions tests put the poll on top of such a tree with a manual clock, so files
 * change first and the loop is then advanced past the next poll. Fired stall triggers are fed in
 * by hand, except in one test that watches the running kernel. The last test covers the virtual
 * conditions, which report on every set instead of on a difference.
 */
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/System/LinuxSystemConditions.hpp"
#include "Platform/System/LinuxSystemReaders.hpp"
#include "Platform/System/VirtualSystemConditions.hpp"
#include "tests/Platform/System/FixtureTree.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::platform {
namespace {

using testing::FixtureTree;
using Files = std::vector<std::pair<std::string, std::string>>;

// Paths are relative to the tree's root. Tests also call this again on a tree in use, to replace
// the contents a later poll will read.
void writeAll(const FixtureTree& tree, const Files& files) {
    for (const auto& [path, contents] : files) tree.write(path, contents);
}

// No leading slash, as it is joined to a fixture root. Without a file name it stands for the whole
// folder, which is how the polling test removes every supply at once.
const std::string kSupplies = "sys/class/power_supply/";

TEST(LinuxSystemReaders, PowerSourceFromSupplies) {
    struct Case {
        const char* name;
        Files files;
        std::optional<PowerSource> expected;
    };
    // A system battery decides when no adapter is online: idle beside an offline adapter it still
    // means battery power, but full with no adapter entry at all it means mains. A supply with
    // scope Device powers a peripheral and must not count, so a discharging mouse battery beside
    // an offline adapter reads as mains, and alone it gives no answer.
    const std::vector<Case> cases = {
        {"no supplies", {}, std::nullopt},
        {"desktop on mains", {{kSupplies + "AC/type", "Mains\n"}, {kSupplies + "AC/online", "1\n"}},
         PowerSource::ac},
        {"laptop plugged in",
         {{kSupplies + "AC/type", "Mains\n"}, {kSupplies + "AC/online", "1\n"},
          {kSupplies + "BAT0/type", "Battery\n"}, {kSupplies + "BAT0/status", "Charging\n"}},
         PowerSource::ac},
        {"laptop unplugged",
         {{kSupplies + "AC/type", "Mains\n"}, {kSupplies + "AC/online", "0\n"},
          {kSupplies + "BAT0/type", "Battery\n"}, {kSupplies + "BAT0/status", "Discharging\n"}},
         PowerSource::battery},
        {"adapter offline, battery idle",
         {{kSupplies + "ADP1/type", "Mains\n"}, {kSupplies + "ADP1/online", "0\n"},
          {kSupplies + "BAT1/type", "Battery\n"}, {kSupplies + "BAT1/status", "Not charging\n"}},
         PowerSource::battery},
        {"battery discharging without an adapter entry",
         {{kSupplies + "BAT0/type", "Battery\n"}, {kSupplies + "BAT0/status", "Discharging\n"}},
         PowerSource::battery},
        {"full battery without an adapter entry",
         {{kSupplies + "BAT0/type", "Battery\n"}, {kSupplies + "BAT0/status", "Full\n"}},
         PowerSource::ac},
        {"USB-C charger online",
         {{kSupplies + "ucsi-source-psy-1/type", "USB\n"},
          {kSupplies + "ucsi-source-psy-1/online", "1\n"}, {kSupplies + "BAT0/type", "Battery\n"},
          {kSupplies + "BAT0/status", "Charging\n"}},
         PowerSource::ac},
        {"only a mouse battery",
         {{kSupplies + "hidpp_battery_0/type", "Battery\n"},
          {kSupplies + "hidpp_battery_0/scope", "Device\n"},
          {kSupplies + "hidpp_battery_0/status", "Discharging\n"}},
         std::nullopt},
        {"mouse battery beside mains",
         {{kSupplies + "AC/type", "Mains\n"}, {kSupplies + "AC/online", "0\n"},
          {kSupplies + "hidpp_battery_0/type", "Battery\n"},
          {kSupplies + "hidpp_battery_0/scope", "Device\n"},
          {kSupplies + "hidpp_battery_0/status", "Discharging\n"}},
         PowerSource::ac},
    };
    for (const auto& c : cases) {
        // A new tree for each case, since files left from the one before would change the answer:
        // a stray AC/online of 1 would turn an unplugged laptop into one on mains.
        FixtureTree tree;
        writeAll(tree, c.files);
        EXPECT_EQ(LinuxSystemReaders::readPowerSource(tree.root()), c.expected) << c.name;
    }
}

TEST(LinuxSystemReaders, LowPowerModeFromPowerProfile) {
    const std::string state = "var/lib/power-profiles-daemon/state.ini";
    const std::string platform = "sys/firmware/acpi/platform_profile";
    struct Case {
        const char* name;
        Files files;
        std::optional<bool> expected;
    };
    // The daemon's file is preferred even when the two disagree: performance there and low-power
    // in the firmware gives false. Keys count only within the State group, and a file whose State
    // group has no profile still answers false, not nullopt.
    const std::vector<Case> cases = {
        {"no profile", {}, std::nullopt},
        {"power saver", {{state, "[State]\nDriver=platform_profile\nProfile=power-saver\n"}}, true},
        {"balanced", {{state, "[State]\nProfile=balanced\n"}}, false},
        {"profile key of another group", {{state, "[Other]\nProfile=power-saver\n[State]\n"}},
         false},
        {"daemon file wins over the firmware",
         {{state, "[State]\nProfile=performance\n"}, {platform, "low-power\n"}}, false},
        {"firmware low-power", {{platform, "low-power\n"}}, true},
        {"firmware balanced", {{platform, "balanced\n"}}, false},
    };
    for (const auto& c : cases) {
        FixtureTree tree;
        writeAll(tree, c.files);
        EXPECT_EQ(LinuxSystemReaders::readLowPowerMode(tree.root()), c.expected) << c.name;
    }
}

// A zone with a passive trip at 85 °C, a hot one at 100 °C and a critical one at 105 °C.
Files laptopZone(const std::string& zone, const std::string& temperature) {
    // The kernel gives temperatures in thousandths of a degree, so 85 °C is written as 85000, and
    // the temperature argument must be in the same unit.
    const std::string folder = "sys/class/thermal/" + zone + "/";
    return {{folder + "temp", temperature + "\n"},
            {folder + "trip_point_0_type", "passive\n"},
            {folder + "trip_point_0_temp", "85000\n"},
            {folder + "trip_point_1_type", "hot\n"},
            {folder + "trip_point_1_temp", "100000\n"},
            {folder + "trip_point_2_type", "critical\n"},
            {folder + "trip_point_2_temp", "105000\n"}};
}

// Takes the first list by value, so it can be extended without touching the caller's. It serves to
// add a second zone, or further files such as mode to the same zone.
Files joined(Files a, const Files& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(LinuxSystemReaders, ThermalStateFromZonesAndTripPoints) {
    const std::string fan = "sys/class/thermal/thermal_zone3/";
    // At 61 °C the zone is past its active trip at 60 °C. Active trips start fans and do not
    // throttle, so passing one gives fair, never serious.
    const Files fanZone = {{fan + "temp", "61000\n"},
                           {fan + "trip_point_0_type", "active\n"},
                           {fan + "trip_point_0_temp", "60000\n"},
                           {fan + "trip_point_1_type", "active\n"},
                           {fan + "trip_point_1_temp", "0\n"}};
    struct Case {
        const char* name;
        Files files;
        std::optional<ThermalState> expected;
    };
    // A trip counts from its exact temperature on: 84999 is nominal and 85000 is serious. The hot
    // trip already means critical, without waiting for the critical trip at 105000. With several
    // zones the worst state wins, a disabled zone is left out even at 120000, and a zone without
    // trip points is nominal however warm, having nothing to be measured against.
    const std::vector<Case> cases = {
        {"no zones", {}, std::nullopt},
        {"cool", laptopZone("thermal_zone0", "45000"), ThermalState::nominal},
        {"just below passive", laptopZone("thermal_zone0", "84999"), ThermalState::nominal},
        {"throttling", laptopZone("thermal_zone0", "85000"), ThermalState::serious},
        {"hot trip", laptopZone("thermal_zone0", "100000"), ThermalState::critical},
        {"fans on", fanZone, ThermalState::fair},
        {"hottest zone wins",
         joined(laptopZone("thermal_zone0", "90000"), laptopZone("thermal_zone1", "40000")),
         ThermalState::serious},
        {"zone without trip points",
         {{"sys/class/thermal/thermal_zone0/temp", "99000\n"}}, ThermalState::nominal},
        {"disabled zone",
         joined(laptopZone("thermal_zone0", "120000"),
                {{"sys/class/thermal/thermal_zone0/mode", "disabled\n"},
                 {"sys/class/thermal/thermal_zone1/temp", "30000\n"}}),
         ThermalState::nominal},
        {"unreadable temperature", {{"sys/class/thermal/thermal_zone0/temp", "n/a\n"}},
         std::nullopt},
        {"cooling devices are not zones",
         {{"sys/class/thermal/cooling_device0/temp", "99000\n"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        FixtureTree tree;
        writeAll(tree, c.files);
        EXPECT_EQ(LinuxSystemReaders::readThermalState(tree.root()), c.expected) << c.name;
    }
}

// Imitates the two lines of /proc/pressure/memory. The shares are percentages given as text, so a
// case controls the exact digits; the totals are microseconds of stall since boot. The default
// totals, 123 and 45, are the starting point from which the trigger tests measure growth.
std::string pressure(const char* some, const char* full, std::uint64_t someTotal = 123, std::uint64_t fullTotal = 45) {
    return std::string("some avg10=") + some + " avg60=0.00 avg300=0.00 total=" + std::to_string(someTotal) + "\n" +
           "full avg10=" + full + " avg60=0.00 avg300=0.00 total=" + std::to_string(fullTotal) + "\n";
}

TEST(LinuxSystemReaders, MemoryPressureFromStallShares) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::optional<MemoryPressure> expected;
    };
    // Both limits are inclusive: a some share of 10.00 is a warning where 9.99 is not, and a full
    // share of 10.00 is critical. A file that cannot be parsed gives nullopt, the same as no file,
    // and not normal.
    const std::vector<Case> cases = {
        {"no file", std::nullopt, std::nullopt},
        {"idle", pressure("0.00", "0.00"), MemoryPressure::normal},
        {"some just below", pressure("9.99", "0.00"), MemoryPressure::normal},
        {"some at the share", pressure("10.00", "2.00"), MemoryPressure::warning},
        {"full at the share", pressure("40.00", "10.00"), MemoryPressure::critical},
        {"garbage", std::string("nothing here\n"), std::nullopt},
    };
    for (const auto& c : cases) {
        FixtureTree tree;
        if (c.file) tree.write("proc/pressure/memory", *c.file);
        EXPECT_EQ(LinuxSystemReaders::readMemoryPressure(tree.root()), c.expected) << c.name;
    }
}

// A stall trigger measures what the shares measure: the share of the same ten seconds. A
// tenth of two seconds fired on stalls the ten-second shares hardly showed.
TEST(LinuxSystemReaders, MemoryStallTriggersMeasureTheSharesWindow) {
    struct Case {
        const char* kind;
        double share;
    };
    // The first two shares are the reader's own limits. The third checks a fraction: 2.5 percent
    // of a window of 10,000,000 microseconds is a stall of 250,000.
    for (const auto [kind, share] : {Case{"some", LinuxSystemReaders::kWarningSomeShare},
                                     Case{"full", LinuxSystemReaders::kCriticalFullShare}, Case{"some", 2.5}}) {
        const auto rule = LinuxSystemReaders::memoryStallTrigger(kind, share);
        std::istringstream words(rule);
        std::string ruleKind;
        long long stall = 0, window = 0;
        // An assertion that ends the test, because the checks below would otherwise compare and
        // divide by numbers that were never read.
        ASSERT_TRUE(words >> ruleKind >> stall >> window) << rule;
        EXPECT_EQ(ruleKind, kind) << rule;
        EXPECT_EQ(window, 10'000'000) << rule << ": the shares average ten seconds";
        EXPECT_EQ(window % 2'000'000, 0) << rule << ": unprivileged windows are whole pairs of seconds";
        // The tolerance is a tenth of a microsecond in this window, so a stall that is off by a
        // single microsecond fails.
        EXPECT_NEAR(100.0 * double(stall) / double(window), share, 1e-6) << rule;
    }
}

// The memory event carries its level, so the levels are kept in order of arrival. The other three
// events carry no value and can only be counted.
struct EventCounts {
    int power = 0, lowPower = 0, thermal = 0;
    std::vector<MemoryPressure> memory;
};

// The sinks refer to the caller's counts, not to a copy, so counts must outlive the returned
// subscriptions. The tests declare it first, which makes the subscriptions go before it.
std::vector<Cancellable> countEvents(const SystemConditions& conditions, EventCounts& counts) {
    std::vector<Cancellable> subscriptions;
    subscriptions.push_back(conditions.powerSourceChanges().sink([&] { ++counts.power; }));
    subscriptions.push_back(conditions.lowPowerModeChanges().sink([&] { ++counts.lowPower; }));
    subscriptions.push_back(conditions.thermalStateChanges().sink([&] { ++counts.thermal; }));
    subscriptions.push_back(conditions.memoryPressureEvents().sink(
        [&](MemoryPressure level) { counts.memory.push_back(level); }));
    return subscriptions;
}

TEST(LinuxSystemConditions, PollsTheFilesAndReportsEachChangeOnce) {
    FixtureTree tree;
    writeAll(tree, {{kSupplies + "AC/type", "Mains\n"}, {kSupplies + "AC/online", "1\n"},
                    {kSupplies + "BAT0/type", "Battery\n"},
                    {kSupplies + "BAT0/status", "Charging\n"},
                    {"var/lib/power-profiles-daemon/state.ini", "[State]\nProfile=balanced\n"},
                    {"proc/pressure/memory", pressure("0.00", "0.00")}});
    writeAll(tree, laptopZone("thermal_zone0", "50000"));

    MainLoop loop(MainLoop::ClockKind::manual);
    LinuxSystemConditions conditions(loop, {.root = tree.root(), .pollInterval = 5});
    EXPECT_EQ(conditions.powerSource(), PowerSource::ac);
    EXPECT_FALSE(conditions.isLowPowerModeEnabled());
    EXPECT_EQ(conditions.thermalState(), ThermalState::nominal);
    EXPECT_EQ(conditions.memoryPressure(), MemoryPressure::normal);
    EXPECT_FALSE(conditions.watchesPressureTriggers()); // a fixture file is no procfs
    // Subscribed after construction, so the first reading of the files is not among the counted
    // events.
    EventCounts counts;
    const auto subscriptions = countEvents(conditions, counts);

    // All the sources change between two polls, so one poll has to find and report them all. The
    // zone's 101 °C lies past its hot trip but below the critical one.
    writeAll(tree, {{kSupplies + "AC/online", "0\n"}, {kSupplies + "BAT0/status", "Discharging\n"},
                    {"var/lib/power-profiles-daemon/state.ini", "[State]\nProfile=power-saver\n"},
                    {"proc/pressure/memory", pressure("25.00", "12.50")}});
    writeAll(tree, laptopZone("thermal_zone0", "101000"));
    loop.advance(4);
    EXPECT_EQ(counts.power, 0) << "nothing before the poll is due";
    // Now at 6 s, past the poll due at 5 s. Memory goes from normal straight to critical and must
    // send that one level, with no warning on the way.
    loop.advance(2);
    EXPECT_EQ(conditions.powerSource(), PowerSource::battery);
    EXPECT_TRUE(conditions.isLowPowerModeEnabled());
    EXPECT_EQ(conditions.thermalState(), ThermalState::critical);
    EXPECT_EQ(conditions.memoryPressure(), MemoryPressure::critical);
    EXPECT_EQ(counts.power, 1);
    EXPECT_EQ(counts.lowPower, 1);
    EXPECT_EQ(counts.thermal, 1);
    EXPECT_EQ(counts.memory, std::vector{MemoryPressure::critical});

    // Reaches 16 s, so the polls at 10 s and 15 s both find the files as they were.
    loop.advance(10);
    EXPECT_EQ(counts.power, 1) << "an unchanged machine sends nothing";
    EXPECT_EQ(counts.memory.size(), 1u);

    tree.write("proc/pressure/memory", pressure("12.00", "0.00"));
    // The reader now has no answer for the power source. The conditions turn that into mains,
    // which differs from the battery before it and so counts as a second change.
    tree.remove(kSupplies);
    loop.advance(5);
    EXPECT_EQ(counts.memory, (std::vector{MemoryPressure::critical, MemoryPressure::warning}));
    EXPECT_EQ(conditions.powerSource(), PowerSource::ac) << "supplies gone reads as mains";
    EXPECT_EQ(counts.power, 2);
}

// A fired stall trigger proves its level for its window, while the shares' averages still read
// low: the level holds through the polls of that window instead of falling back at the next one
// (and rising again at the next firing), then follows the shares again.
TEST(LinuxSystemConditions, AFiredStallTriggerHoldsItsLevelForItsWindow) {
    FixtureTree tree;
    tree.write("proc/pressure/memory", pressure("0.00", "0.00"));
    MainLoop loop(MainLoop::ClockKind::manual);
    LinuxSystemConditions conditions(loop, {.root = tree.root(), .pollInterval = 2});
    EventCounts counts;
    const auto subscriptions = countEvents(conditions, counts);

    // Tasks stalled for 2 s, all of them for 1.5 s.
    tree.write("proc/pressure/memory", pressure("0.00", "0.00", 2'000'123, 1'500'045));
    // Fired at 0 s. The some total has grown by 2,000,000 microseconds since the start, above the
    // 1,000,000 that make a tenth of the window, so the firing is accepted although the shares
    // read zero.
    conditions.stallTriggerFired(MemoryPressure::warning);
    loop.advance(3);
    conditions.stallTriggerFired(MemoryPressure::critical);
    EXPECT_EQ(counts.memory, (std::vector{MemoryPressure::warning, MemoryPressure::critical}));
    // Now at 12.5 s. The critical firing came at 3 s and holds until 13 s, so the polls up to 12 s
    // must not lower the level.
    loop.advance(9.5);
    EXPECT_EQ(conditions.memoryPressure(), MemoryPressure::critical) << "polls within the window";
    // The poll at 14 s is the first after the window's end, and the shares still read zero.
    loop.advance(2);
    EXPECT_EQ(conditions.memoryPressure(), MemoryPressure::normal) << "the window is over";
    // Another firing of the lower trigger while the higher level holds keeps the higher one.
    tree.write("proc/pressure/memory", pressure("0.00", "0.00", 4'000'123, 3'500'045));
    conditions.stallTriggerFired(MemoryPressure::critical);
    loop.advance(4);
    // Comes 4 s into the critical window that began at 14.5 s. It must neither lower the level nor
    // send a warning, so the list at the end has no entry for it.
    conditions.stallTriggerFired(MemoryPressure::warning);
    loop.advance(4);
    EXPECT_EQ(conditions.memoryPressure(), MemoryPressure::critical);
    // The shares rising meanwhile count as ever.
    tree.write("proc/pressure/memory", pressure("30.00", "0.00", 4'000'123, 3'500'045));
    // Goes from 22.5 s to 34.5 s, beyond both firings' windows, so the warning now rests on the
    // some share of 30 alone. The level drops from critical to warning without passing through
    // normal.
    loop.advance(12);
    EXPECT_EQ(conditions.memoryPressure(), MemoryPressure::warning);
    EXPECT_EQ(counts.memory, (std::vector{MemoryPressure::warning, MemoryPressure::critical, MemoryPressure::normal,
                                          MemoryPressure::critical, MemoryPressure::warning}));
}

// A trigger fires only on the totals it last saw: a new one can fire at once, measured against
// totals the kernel last updated hours ago. A firing counts where the totals grew by its share of
// a window since the polls saw them a window ago, not where they grew long before.
TEST(LinuxSystemConditions, AStallTriggerCountsOnlyWhereTheStallTotalsBearItOut) {
    // A firing needs 1,000,000 microseconds of growth, a tenth of ten seconds, in the total of its
    // own kind. From 123 to 1,000,123 is just enough, while 999,999 is a growth of only 999,876. A
    // critical firing looks at the full total: 999,045 minus 45 falls short, and the 3,000,000 by
    // which the some total grew do not make it a warning instead.
    struct Case {
        const char* name;
        std::uint64_t someTotal, fullTotal; // when the trigger fires
        double firedAt;
        MemoryPressure fired, expected;
    };
    // The totals start at 123 and 45; each poll (every 2 s) samples them.
    const Case cases[] = {
        {"a new trigger firing on a calm machine", 123, 45, 1, MemoryPressure::warning, MemoryPressure::normal},
        {"some tasks stalled a tenth of the window", 1'000'123, 45, 1, MemoryPressure::warning, MemoryPressure::warning},
        {"all stalled a tenth", 1'000'123, 1'000'045, 1, MemoryPressure::critical, MemoryPressure::critical},
        {"some stalled, but not all", 3'000'123, 999'045, 1, MemoryPressure::critical, MemoryPressure::normal},
        {"just under a tenth", 999'999, 45, 1, MemoryPressure::warning, MemoryPressure::normal},
        {"the stall lies more than a window back", 5'000'123, 45, 30, MemoryPressure::warning, MemoryPressure::normal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureTree tree;
        tree.write("proc/pressure/memory", pressure("0.00", "0.00"));
        MainLoop loop(MainLoop::ClockKind::manual);
        LinuxSystemConditions conditions(loop, {.root = tree.root(), .pollInterval = 2});
        if (c.firedAt > 1) {
            // The stall happens at once, and the polls see it long before the trigger fires.
            tree.write("proc/pressure/memory", pressure("0.00", "0.00", c.someTotal, c.fullTotal));
            // Polls from 2 s on see the new total, so by 30 s the sample from a window ago already
            // holds it and the growth measured is zero.
            loop.advance(c.firedAt);
        } else {
            // Stops before the first poll at 2 s, so the totals written next are still unseen by
            // any poll when the trigger fires.
            loop.advance(c.firedAt);
            tree.write("proc/pressure/memory", pressure("0.00", "0.00", c.someTotal, c.fullTotal));
        }
        // The level is read with no further advance of the loop: a firing is accepted or dropped
        // within the call itself.
        conditions.stallTriggerFired(c.fired);
        EXPECT_EQ(conditions.memoryPressure(), c.expected);
    }
}

TEST(LinuxSystemConditions, WatchesTheKernelsStallTriggersAndStopsWatchingWhenDestroyed) {
    if (!std::filesystem::exists("/proc/pressure/memory"))
        GTEST_SKIP() << "this kernel reports no pressure stall information";
    MainLoop loop(MainLoop::ClockKind::manual);
    // Repeated so that triggers are also set up again after an earlier watcher has gone. The loop
    // is declared outside and outlives each round's conditions.
    for (int round = 0; round < 3; ++round) {
        const LinuxSystemConditions conditions(loop);
        // Unprivileged processes may be refused triggers by older kernels; the poll then serves.
        if (!conditions.watchesPressureTriggers()) GTEST_SKIP() << "no stall triggers allowed";
        loop.runPending();
    } // each destruction wakes and joins the watcher
}

TEST(LinuxSystemConditions, FallsBackToVirtualWithoutAnySource) {
    MainLoop loop(MainLoop::ClockKind::manual);
    FixtureTree empty;
    // The object made here lasts only until the end of the statement, so the cast pointer may be
    // compared with null but not kept.
    EXPECT_NE(dynamic_cast<VirtualSystemConditions*>(
                  makeSystemConditions(loop, empty.root()).get()),
              nullptr);

    FixtureTree withZone;
    // A single readable temperature is enough of a source, even with no trip points and none of
    // the power, profile or pressure files.
    withZone.write("sys/class/thermal/thermal_zone0/temp", "40000\n");
    EXPECT_NE(dynamic_cast<LinuxSystemConditions*>(
                  makeSystemConditions(loop, withZone.root()).get()),
              nullptr);
}

TEST(VirtualSystemConditions, EverySetterSendsItsEventEvenWithoutADifference) {
    VirtualSystemConditions conditions;
    EventCounts counts;
    const auto subscriptions = countEvents(conditions, counts);

    conditions.setPowerSource(PowerSource::battery);
    // Sets the same value again on purpose: the power count of 2 below depends on it, where the
    // polling conditions would have sent nothing for an unchanged state.
    conditions.setPowerSource(PowerSource::battery);
    conditions.setLowPowerModeEnabled(true);
    conditions.setThermalState(ThermalState::serious);
    conditions.setThermalState(ThermalState::serious);
    conditions.setMemoryPressure(MemoryPressure::warning);
    conditions.setMemoryPressure(MemoryPressure::normal);

    EXPECT_EQ(conditions.powerSource(), PowerSource::battery);
    EXPECT_TRUE(conditions.isLowPowerModeEnabled());
    EXPECT_EQ(conditions.thermalState(), ThermalState::serious);
    EXPECT_EQ(conditions.memoryPressure(), MemoryPressure::normal);
    EXPECT_EQ(counts.power, 2);
    EXPECT_EQ(counts.lowPower, 1);
    EXPECT_EQ(counts.thermal, 2);
    EXPECT_EQ(counts.memory, (std::vector{MemoryPressure::warning, MemoryPressure::normal}));
}

} // namespace
} // namespace tessaly::platform
