#pragma once

#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"
#include "TessalyApp/LockScreen/LockScreenSettings.hpp"

#include <functional>

namespace tessaly {

// Where the lock-screen cards are drawn, so they pick backgrounds that can be drawn there:
// `window` over the real lock screen (backgrounds may blur what lies behind), `inline` inside
// another window (in-window materials only), `flat` off screen (plain colours). Views that are
// told nothing draw as `window`.
enum class LockScreenSurface { window, inline_, flat };

// The state the lock-screen cards are drawn from. The owner (the lock-screen controller, or a
// preview with sample values) writes every field but `showsCover`, which the views write.
// Each published field announces itself to observing views before it takes effect.
// Main thread only.
class LockScreenModel final : public platform::ObservableObject {
public:
    platform::Published<bool> showsPlayer{*this, false};
    platform::Published<bool> showsLyrics{*this, false};
    // The views draw the clock and, with showsPill, the "Enter Password" pill that the lifted
    // wallpaper windows cover.
    platform::Published<bool> showsWallpaperChrome{*this, false};
    platform::Published<bool> showsPill{*this, true};
    platform::Published<LockScreenAppearance> appearance{*this, LockScreenAppearance::liquidGlass};
    platform::Published<bool> showsCover{*this, false};
    // What the "Enter Password" pill does.
    std::function<void()> enterPassword = [] {};

    bool opensCover() const { return mOpensCover; }
    const platform::Published<bool>& opensCoverProperty() const { return mOpensCover; }
    // Taking the offer away closes a cover that shows.
    void setOpensCover(bool opens);

private:
    platform::Published<bool> mOpensCover{*this, false};
};

} // namespace tessaly
