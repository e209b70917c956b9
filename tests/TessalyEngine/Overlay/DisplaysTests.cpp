/*
 * Checks which connected screens the overlay and its weather and sky layers are given when some
 * displays are switched off. The sets of switched-off keys belong to Displays itself, not to an
 * object, so they outlive a test: what one test assigns is still in force when the next begins. A
 * test that asks for screens therefore assigns the sets it depends on first.
 */
#include "TessalyEngine/Overlay/Displays.hpp"

#include "Platform/Foundation/UserDefaults.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaly {
namespace {

using platform::PropertyList;
using platform::UserDefaults;

const ConnectedScreen kA{1, "6A1D1E5C-0B4F-4C2E-9D1A-3E7F00000001", "Studio Display"};
const ConnectedScreen kB{2, "6A1D1E5C-0B4F-4C2E-9D1A-3E7F00000002", "Built-in Display"};
const std::vector<ConnectedScreen> kBoth{kA, kB};

// Kept first in this file: the sets are read from the defaults on first use only.
TEST(Displays, ReadsTheDefaultsOnceAndThenOnlyAssignments) {
    auto& defaults = UserDefaults::standard();
    defaults.set(Displays::defaultsKey, PropertyList::Array{kA.uuid});
    // One element that is not a string spoils the list: kB's UUID is not kept, and the set comes
    // out empty, just as it does for a value that is no list.
    defaults.set(Displays::weatherOffKey, PropertyList::Array{kB.uuid, 3});
    defaults.set(Displays::skyOffKey, "not a list");
    EXPECT_EQ(Displays::off(), (std::set<std::string>{kA.uuid}));
    EXPECT_TRUE(Displays::weatherOff().empty());
    EXPECT_TRUE(Displays::skyOff().empty());

    // A changed default after the first read has no effect; the set still holds kA.
    defaults.set(Displays::defaultsKey, PropertyList::Array{kB.uuid});
    EXPECT_EQ(Displays::off(), (std::set<std::string>{kA.uuid}));
    Displays::setOff({"somewhere else"});
    EXPECT_EQ(Displays::off(), (std::set<std::string>{"somewhere else"}));
    // Assigning writes nothing.
    EXPECT_EQ(defaults.stringArrayForKey(Displays::defaultsKey),
              (std::vector<std::string>{kB.uuid}));
    // Written now, while the test's home folder still exists.
    EXPECT_TRUE(defaults.synchronize());
}

TEST(Displays, KeysAreUUIDsElseNames) {
    EXPECT_EQ(Displays::key(kA), kA.uuid);
    // The UUID counts only if the first field is set and the UUID is not empty. Each of these two
    // lines breaks one of the conditions and gets the name.
    EXPECT_EQ(Displays::key({std::nullopt, kA.uuid, "Projector"}), "Projector");
    EXPECT_EQ(Displays::key({5, "", "Projector"}), "Projector");
    // Two nameless screens with the same name share a key, so they switch off together.
    const ConnectedScreen first{std::nullopt, "", "Projector"};
    const ConnectedScreen second{std::nullopt, "", "Projector"};
    Displays::setOff({"Projector"});
    EXPECT_EQ(Displays::screens({first, second, kA}), (std::vector<ConnectedScreen>{kA}));
}

TEST(Displays, ChosenFallsBackToEveryIndex) {
    struct Case {
        std::vector<std::string> keys;
        std::set<std::string> off;
        std::vector<int> chosen;
    };
    // The result holds the indexes of the keys that are not off, unless that leaves none: x and y
    // both off give 0 and 1 again. No keys give no indexes.
    for (const auto& c : {Case{{"x", "y"}, {"y"}, {0}}, Case{{"x", "y"}, {"x", "y"}, {0, 1}},
                          Case{{"x", "y", "z"}, {"y"}, {0, 2}}, Case{{"x", "y"}, {"q"}, {0, 1}},
                          Case{{}, {"x"}, {}}}) {
        EXPECT_EQ(Displays::chosen(c.keys, c.off), c.chosen) << c.keys.size() << " keys";
    }
}

TEST(Displays, ScreensPerLayer) {
    struct Case {
        const char* name;
        std::set<std::string> off, weatherOff, skyOff;
        std::vector<ConnectedScreen> screens, weather, sky;
    };
    // The fallback to both screens belongs to the general set alone. With A off and sky off on B,
    // the sky starts from B, loses it and gets no screen rather than going back to A.
    for (const auto& c : {
             Case{"A off", {kA.uuid}, {}, {}, {kB}, {kB}, {kB}},
             Case{"both off means both", {kA.uuid, kB.uuid}, {}, {}, kBoth, kBoth, kBoth},
             Case{"off names only absent displays", {"gone"}, {}, {}, kBoth, kBoth, kBoth},
             Case{"weather off everywhere", {}, {kA.uuid, kB.uuid}, {}, kBoth, {}, kBoth},
             Case{"left out everywhere stays out", {kA.uuid}, {}, {kB.uuid}, {kB}, {kB}, {}},
             Case{"sky off on B", {}, {}, {kB.uuid}, kBoth, kBoth, {kA}},
         }) {
        // Each row sets the three of them, as values from the row before would otherwise carry
        // over.
        Displays::setOff(c.off);
        Displays::setWeatherOff(c.weatherOff);
        Displays::setSkyOff(c.skyOff);
        EXPECT_EQ(Displays::screens(kBoth), c.screens) << c.name;
        EXPECT_EQ(Displays::weatherScreens(kBoth), c.weather) << c.name;
        EXPECT_EQ(Displays::skyScreens(kBoth), c.sky) << c.name;
    }
    EXPECT_TRUE(Displays::screens({}).empty());
}

} // namespace
} // namespace tessaly
