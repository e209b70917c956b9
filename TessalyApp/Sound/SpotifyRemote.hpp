#pragma once

#include "Platform/Foundation/MainLoop.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tessaly {

// The Spotify desktop application, driven by script commands: "play track \"<uri>\"" and
// "pause". Main thread only.
class SpotifyRemote {
public:
    virtual ~SpotifyRemote() = default;
    // Whether the application is installed (asked each time).
    virtual bool isInstalled() const = 0;
    // Sends one command without waiting for the application; `done` (when set) is told later
    // whether it was done (a failure is logged by the implementation), or at once when it cannot
    // be sent.
    virtual void run(std::string_view command, std::function<void(bool)> done) = 0;

    // The application's MPRIS interface on the session bus, found through its desktop entry;
    // answers come on `loop`.
    static std::shared_ptr<SpotifyRemote> makeDefault(platform::MainLoopHandle loop);
};

} // namespace tessaly
