#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tessaly::platform {

class DBusConnection;

// The desktop's light or dark preference, as the XDG desktop portal's "org.freedesktop.appearance"
// "color-scheme" setting gives it on the session bus, and its changes. Nothing waits for the
// portal, which D-Bus may first have to start (seconds) and which may never answer: the
// preference starts as no preference, takes the portal's answer when it comes, then follows its
// SettingChanged signal. Main thread only.
class ColorSchemePreference {
public:
    enum class Scheme { noPreference, dark, light };

    // The portal's number: 1 dark, 2 light, 0 and anything else no preference.
    static Scheme fromPortalValue(std::uint32_t value);

    // Follows the portal on `bus` (asking ReadOne, or Read of a portal without ReadOne); null
    // without a bus.
    static std::shared_ptr<ColorSchemePreference> make(std::shared_ptr<DBusConnection> bus);
    ~ColorSchemePreference();
    ColorSchemePreference(const ColorSchemePreference&) = delete;
    ColorSchemePreference& operator=(const ColorSchemePreference&) = delete;

    Scheme current() const { return mCurrent; }
    // Whether the portal has given a value yet (its answer or a change).
    bool hasAnswer() const { return mHasAnswer; }
    // Called on the main loop with each value the portal gives: its answer, then each change.
    std::function<void(Scheme)> onChange;

    struct Impl;
    explicit ColorSchemePreference(std::unique_ptr<Impl> impl);

private:
    void take(std::uint32_t portalValue);

    std::unique_ptr<Impl> mImpl;
    Scheme mCurrent = Scheme::noPreference;
    bool mHasAnswer = false;
};

} // namespace tessaly::platform
