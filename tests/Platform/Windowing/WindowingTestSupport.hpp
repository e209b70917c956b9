/*
 * Sets up a small virtual desktop for tests: windows of plain colour, screens with predictable ids
 * and a picture of what a display shows. The two colour helpers belong to the picture: over works
 * out the expected blend and near compares it with a pixel read back, allowing for rounding. Time
 * on the fixture's loop moves only when a test advances it.
 */
#pragma once

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/Window.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace tessaly::testing {

using namespace tessaly::platform;

// A virtual window server on a manual clock with a notification centre of its own.
struct WindowingFixture {
    // The server's initialiser uses the loop and the centre, and members are initialised in the
    // order they are declared, so both must stay above it.
    MainLoop loop{MainLoop::ClockKind::manual};
    NotificationCenter appCenter;
    std::shared_ptr<VirtualWindowServer> server = VirtualWindowServer::make(loop, appCenter);

    // A borderless window of plain colour, ordered in at `level`. Frames are bottom-left.
    std::shared_ptr<Window> window(const Rect& frame, Color color, std::int32_t level = WindowLevel::kNormal,
                                   double alpha = 1) {
        // Colour, level and opacity are set before the window is ordered in, so it first appears
        // in its final state and observers of other windows hear of one change, not several.
        auto made = std::make_shared<Window>(server, frame);
        made->setBackgroundColor(color);
        made->setLevel(level);
        made->setAlphaValue(alpha);
        made->orderFront();
        return made;
    }

    // Screens of `frame` at scale 1 with display ids 1, 2, ...
    void useScreens(const std::vector<Rect>& frames) {
        // Ids follow the order of the frames: two frames give displays 1 and 2, named SCREEN-1 and
        // SCREEN-2. The visible frame equals the full frame, so nothing is set aside at the edges.
        std::vector<Screen> screens;
        std::uint32_t id = 1;
        for (const auto& frame : frames) {
            Screen screen;
            screen.frame = frame;
            screen.visibleFrame = frame;
            screen.backingScaleFactor = 1;
            screen.maximumFramesPerSecond = 60;
            screen.displayID = id;
            screen.uuid = "SCREEN-" + std::to_string(id);
            screen.localizedName = "Screen " + std::to_string(id);
            ++id;
            screens.push_back(screen);
        }
        // The list is handed over in one call, so a whole new arrangement counts as a single
        // screen change.
        server->setScreens(std::move(screens));
    }

    // A failed composite is recorded as a test failure but does not stop the test. The caller then
    // gets an empty Bitmap, so it should not count on the size. The default id is the first one
    // that useScreens gives out.
    Bitmap picture(std::uint32_t displayID = 1) {
        CompositeRequest request;
        request.displayID = displayID;
        auto composite = server->composite(request);
        EXPECT_TRUE(composite.has_value());
        return composite ? std::move(*composite) : Bitmap();
    }
};

inline RunningApplication application(std::int32_t pid, std::string bundleIdentifier,
                                      ActivationPolicy policy = ActivationPolicy::regular) {
    RunningApplication app;
    app.processIdentifier = pid;
    // The name is copied before the identifier is moved from. The other way round it would copy a
    // moved-from string.
    app.localizedName = bundleIdentifier;
    app.bundleIdentifier = std::move(bundleIdentifier);
    app.activationPolicy = policy;
    return app;
}

// Straight colour of `top` at `alpha` over an opaque `bottom`, as 8-bit channels.
inline Rgba8 over(Rgba8 top, double alpha, Rgba8 bottom) {
    // Rounds to the nearest value instead of cutting off: 255 at 0.5 over 0 is 127.5 and gives
    // 128. The opacity is expected to lie between 0 and 1, as a result outside 0 to 255 would not
    // fit the channel.
    const auto mix = [alpha](int a, int b) { return std::uint8_t(std::lround(a * alpha + b * (1 - alpha))); };
    return {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), 255};
}

inline ::testing::AssertionResult near(Rgba8 actual, Rgba8 expected, int tolerance = 2) {
    // Takes ints so that the difference can go negative before abs. The tolerance is inclusive:
    // with 2, a channel may be off by 2 but not by 3.
    const auto off = [tolerance](int a, int b) { return std::abs(a - b) > tolerance; };
    // One channel out of range is enough to fail, alpha included. The message converts each
    // channel to int because an 8-bit value would be streamed as a character.
    if (off(actual.r, expected.r) || off(actual.g, expected.g) || off(actual.b, expected.b) ||
        off(actual.a, expected.a))
        return ::testing::AssertionFailure()
               << "got (" << int(actual.r) << ", " << int(actual.g) << ", " << int(actual.b) << ", "
               << int(actual.a) << "), expected (" << int(expected.r) << ", " << int(expected.g) << ", "
               << int(expected.b) << ", " << int(expected.a) << ")";
    return ::testing::AssertionSuccess();
}

} // namespace tessaly::testing
