#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

namespace platform {
class IsolatedDecoder;
class MainLoop;
}
class LockScreenSettings;

// `tessaly --lock-screen-saver`: the lock view drawn into a window a screen locker gives us
// (xsecurelock's XSECURELOCK_SAVER, an xscreensaver hack's window): the lock-screen wallpaper,
// the clock, and as the lock-screen settings choose the music card, the lyrics and the
// full-screen cover of what the session's media player plays. The locker owns the input: the
// cards are shown, never clicked. Runs until the window goes away or SIGTERM/SIGINT arrives.
namespace LockScreenSaver {

inline constexpr std::string_view kFlag = "--lock-screen-saver";

struct Request {
    // The window to draw into: "-window-id"/"--window-id" ID (decimal or 0x hexadecimal), else
    // XSCREENSAVER_WINDOW. No value when neither names one.
    std::optional<unsigned long> window;
    // What is wrong with the command line (an ID that is not a number), else empty.
    std::string problem;
};

// Whether the arguments ask for the saver; the request when they do.
std::optional<Request> request(const std::vector<std::string>& arguments, const char* environmentWindow);
// A window ID as lockers write it: decimal or 0x hexadecimal; no value for anything else.
std::optional<unsigned long> parseWindowID(std::string_view text);

// Draws on `loop` until the window goes away, as `settings` choose; the exit status (0, or 1 when
// the window cannot be drawn in). The wallpaper and the covers are read with `pictureDecoder`.
int run(const Request& request, platform::MainLoop& loop, LockScreenSettings& settings,
        std::shared_ptr<platform::IsolatedDecoder> pictureDecoder);

} // namespace LockScreenSaver

} // namespace tessaly
