#pragma once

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
    // Sends one command; false when it could not be done (logged by the implementation).
    virtual bool run(std::string_view command) = 0;

    // The application's MPRIS interface on the session bus, found through its desktop entry.
    static std::shared_ptr<SpotifyRemote> makeDefault();
};

} // namespace tessaly
