#pragma once

#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Windowing/Screen.hpp"

#include <atomic>
#include <string>

namespace tessaly::testing {

// A defaults suite of its own for each test.
inline platform::UserDefaults freshDefaults() {
    static std::atomic<int> counter = 0;
    return platform::UserDefaults("now-test-" + std::to_string(counter++));
}

// A screen of the virtual window server: numbered, with a UUID made from `number` unless
// `uuid` is given empty on purpose.
inline platform::Screen screen(std::uint32_t number, platform::Rect frame, std::string name, bool builtIn = false) {
    platform::Screen screen;
    screen.frame = frame;
    screen.visibleFrame = frame;
    screen.displayID = number;
    char uuid[40];
    std::snprintf(uuid, sizeof uuid, "00000000-0000-0000-0000-%012u", number);
    screen.uuid = uuid;
    screen.localizedName = std::move(name);
    screen.isBuiltIn = builtIn;
    return screen;
}

} // namespace tessaly::testing
