#pragma once

#include "Platform/Graphics/Geometry.hpp"
#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/LockScreen/LockScreenModel.hpp"
#include "TessalyApp/LockScreen/NowPlayingTrack.hpp"

#include <memory>

namespace tessaly {

class LyricsStore;
class NowPlayingModel;

// The full-screen now-playing page opened from the music card's artwork: a blurred wash of the
// artwork, a small clock, the artwork large with the synced lyrics beside it when there are any,
// and the compact music card at the foot. A click outside the card closes it.
struct LockScreenCover {
    std::shared_ptr<LockScreenModel> model;
    NowPlayingTrack track;
    std::shared_ptr<NowPlayingModel> playing;
    std::shared_ptr<LyricsStore> lyrics;
    platform::Size size;
    LockScreenSurface surface = LockScreenSurface::window;

    platform::AnyView body(platform::ViewContext& cx) const;
    // Whether the lyrics column shows: lyrics on and loading, synced or instrumental.
    bool hasLyrics() const;
};

} // namespace tessaly
