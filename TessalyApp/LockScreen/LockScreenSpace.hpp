#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace tessaly::platform {
class Window;
class WindowServer;
} // namespace tessaly::platform

namespace tessaly {

// Puts this application's windows in front of the lock screen: one private window-server space
// per absolute level, made once and reused for every later lock, into which windows are moved.
// Where the window server offers no such spaces (an X11 desktop) nothing can be shown over the
// lock screen, and `isAvailable` says so. Main thread only.
class LockScreenSpace {
public:
    static constexpr std::int32_t kDefaultLevel = 401;

    struct Placement {
        std::int32_t connection = 0;
        std::int32_t space = 0;
        bool operator==(const Placement&) const = default;
    };

    explicit LockScreenSpace(std::shared_ptr<platform::WindowServer> server);

    bool isAvailable() const;
    // The space at that level, made and shown on first use; none when unavailable or when the
    // space cannot be made (then nothing is remembered and the next call tries again).
    std::optional<Placement> space(std::int32_t level);
    // Moves an ordered-in window into the level's space. False, with nothing made, for a window
    // that was never ordered in or when no space can be had. The window's own level is unchanged.
    bool adopt(const platform::Window& window, std::int32_t level);

    // Level → space id, for diagnostics.
    const std::map<std::int32_t, std::int32_t>& spaces() const { return mSpaces; }

private:
    std::shared_ptr<platform::WindowServer> mServer;
    std::map<std::int32_t, std::int32_t> mSpaces;
};

} // namespace tessaly
