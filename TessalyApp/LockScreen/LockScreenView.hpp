#pragma once

#include "Platform/Graphics/Geometry.hpp"
#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/LockScreen/LockScreenModel.hpp"

#include <memory>

namespace tessaly {

class LyricsStore;
class NowPlayingModel;

// The cards over the lock screen, laid out in W x H: the clock and the "Enter Password" pill, the
// player column (music card with the lyrics below it) and the full-screen cover, as the model's
// flags say; always in the dark colour scheme.
struct LockScreenView {
    std::shared_ptr<LockScreenModel> model;
    std::shared_ptr<NowPlayingModel> playing;
    std::shared_ptr<LyricsStore> lyrics;
    platform::Size size;
    LockScreenSurface surface = LockScreenSurface::window;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
