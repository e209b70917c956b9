/*
 * Checks how the lock screen settings read, write and announce their values in a defaults store.
 * Each test starts from an emptied domain, then works through the settings object or writes the
 * raw key beside it, to tell stored values from interpreted ones. Setters must stay quiet when
 * nothing changes, and the route is worked out from the stored text together with whether the
 * system route is available.
 */
#include "TessalyApp/LockScreen/LockScreenSettings.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using LockScreenRules::WallpaperRoute;

// Empties the domain before handing it out, since a name can be used again, as the loops below do
// on each pass.
platform::UserDefaults freshDefaults(const char* name) {
    platform::UserDefaults defaults(name);
    defaults.removeDomain();
    return defaults;
}

TEST(LockScreenSettings, FreshStoreIsAllOff) {
    LockScreenSettings settings(freshDefaults("lock-fresh"));
    EXPECT_EQ(settings.choices(), LockScreenChoices{});
    EXPECT_EQ(settings.wallpaperRoute(), WallpaperRoute::system);
    // The second argument says whether the system route is available; without it even an empty
    // store falls back to the window route.
    LockScreenSettings withoutPlugIn(freshDefaults("lock-fresh-2"), false);
    EXPECT_EQ(withoutPlugIn.wallpaperRoute(), WallpaperRoute::window);
}

TEST(LockScreenSettings, AppearanceReadsOnlyFrostedExactly) {
    // Matching is exact and case-sensitive: "Frosted", unknown text and the empty string fall back
    // to liquidGlass.
    for (const char* stored : {"Frosted", "glass", "", "frosted"}) {
        auto defaults = freshDefaults("lock-appearance");
        defaults.set(LockScreenSettings::appearanceKey, stored);
        LockScreenSettings settings(defaults);
        EXPECT_EQ(settings.appearance(), std::string_view(stored) == "frosted"
                                             ? LockScreenAppearance::frosted
                                             : LockScreenAppearance::liquidGlass)
            << stored;
    }
}

TEST(LockScreenSettings, ChangesAreWrittenAndAnnouncedOnlyWhenTheValueDiffers) {
    auto defaults = freshDefaults("lock-changes");
    LockScreenSettings settings(defaults);
    int events = 0, writes = 0;
    auto subscription = settings.changes.sink([&] { ++events; });
    auto token = defaults.addObserver([&](const std::string&) { ++writes; });

    // Both values equal the defaults of an empty store, so neither an event nor a write may
    // follow.
    settings.setPlayer(false);
    settings.setAppearance(LockScreenAppearance::liquidGlass);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(writes, 0);

    // Turning the player on and off again returns it to its start, so the snapshots differ through
    // the appearance alone. The three real changes give three events and three writes.
    const auto before = settings.choices();
    settings.setPlayer(true);
    settings.setPlayer(false);
    settings.setAppearance(LockScreenAppearance::frosted);
    EXPECT_EQ(events, 3);
    EXPECT_EQ(writes, 3);
    EXPECT_NE(settings.choices(), before);
    EXPECT_EQ(settings.choices(), settings.choices());
    EXPECT_EQ(defaults.stringForKey(LockScreenSettings::appearanceKey), "frosted");
    EXPECT_FALSE(defaults.boolForKey(LockScreenSettings::playerKey));
    // Switching back to false stores an explicit false and does not remove the key.
    EXPECT_TRUE(defaults.object(LockScreenSettings::playerKey).has_value());
    defaults.removeObserver(token);
}

TEST(LockScreenSettings, RouteOverride) {
    struct Case {
        const char* stored;
        bool systemRouteAvailable;
        WallpaperRoute expected;
    };
    // A stored "system" cannot force a route that is unavailable, while "window" holds even when
    // the system route could be used. Unknown text counts as no override.
    for (const auto& c :
         {Case{"system", false, WallpaperRoute::window},
          Case{"window", true, WallpaperRoute::window}, Case{"other", true, WallpaperRoute::system},
          Case{"system", true, WallpaperRoute::system}}) {
        auto defaults = freshDefaults("lock-route");
        LockScreenSettings settings(defaults, c.systemRouteAvailable);
        int events = 0;
        auto subscription = settings.changes.sink([&] { ++events; });
        // Written after the settings object exists, so the route has to be read at call time. A
        // write past the setters raises no change event.
        defaults.set(LockScreenSettings::wallpaperRouteKey, c.stored);
        EXPECT_EQ(settings.wallpaperRoute(), c.expected) << c.stored;
        EXPECT_EQ(events, 0);
    }
}

} // namespace
} // namespace tessaly
