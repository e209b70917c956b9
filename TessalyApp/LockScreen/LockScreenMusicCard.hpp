#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/LockScreen/LockScreenModel.hpp"
#include "TessalyApp/LockScreen/NowPlayingTrack.hpp"

#include <functional>
#include <memory>

namespace tessaly {

class NowPlayingModel;

// The glass card of the current track: artwork, title and artist, the progress row and the
// previous, play or pause and next keys; 380 x 170 points (compact, without artwork: 144).
struct LockScreenMusicCard {
    NowPlayingTrack track;
    std::shared_ptr<NowPlayingModel> playing;
    LockScreenAppearance appearance = LockScreenAppearance::liquidGlass;
    bool compact = false;
    // Runs when the artwork is clicked; none: the artwork is not clickable.
    std::function<void()> openCover;
    LockScreenSurface surface = LockScreenSurface::window;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
