#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tessaly::platform {

class DBusConnection;

// The desktop's light or dark preference, as the XDG desktop portal's "org.freedesktop.appearance"
// "color-scheme" setting gives it on the session bus, and its changes. Main thread only.
class ColorSchemePreference {
public:
    enum class Scheme { noPreference, dark, light };

    // The portal's number: 1 dark, 2 light, 0 and anything else no preference.
    static Scheme fromPortalValue(std::uint32_t value);

    // Follows the portal on `bus`; null without a bus or a portal that answers.
    static std::shared_ptr<ColorSchemePreference> make(std::shared_ptr<DBusConnection> bus);
    ~ColorSchemePreference();
    ColorSchemePreference(const ColorSchemePreference&) = delete;
    ColorSchemePreference& operator=(const ColorSchemePreference&) = delete;

    Scheme current() const { return mCurrent; }
    // Called on the main loop with each new preference.
    std::function<void(Scheme)> onChange;

    struct Impl;
    explicit ColorSchemePreference(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> mImpl;
    Scheme mCurrent = Scheme::noPreference;
};

} // namespace tessaly::platform
