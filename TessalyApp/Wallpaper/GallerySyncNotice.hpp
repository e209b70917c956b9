#pragma once

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"

#include <memory>
#include <optional>

namespace tessaly {

// The latest outcome of a catalogue refresh, shown as a card over the settings window until it
// clears itself. Main thread only.
class GallerySyncNotice final : public platform::ObservableObject,
                                public std::enable_shared_from_this<GallerySyncNotice> {
public:
    // Clears on `loop` (without one an outcome stays until the next show).
    explicit GallerySyncNotice(platform::MainLoop* loop) : mLoop(loop) {}

    const std::optional<WallpaperLibrary::RefreshOutcome>& outcome() const { return mOutcome; }
    platform::Publisher<std::optional<WallpaperLibrary::RefreshOutcome>> outcomePublisher() const {
        return mOutcome.publisher();
    }
    // Publishes the outcome (also when it is the one shown) and clears it `seconds` later; a
    // later call restarts the countdown.
    void show(WallpaperLibrary::RefreshOutcome outcome, double seconds);

private:
    platform::MainLoop* mLoop;
    platform::Published<std::optional<WallpaperLibrary::RefreshOutcome>> mOutcome{*this};
    platform::ScheduledWork mHiding;
};

} // namespace tessaly
