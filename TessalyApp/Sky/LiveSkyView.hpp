#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/Settings/PreviewHost.hpp"

#include <memory>

namespace tessaly {

class SkyModel;

// The Sky page's live preview: the engine's sky view with a fixed star field, meteors every 14 to
// 32 seconds, paused while the window is hidden, showing the model's moment (at once when the
// model says so, else with its cross-fade). Leaving the tree stops its twinkles and meteors.
struct LiveSkyView {
    std::shared_ptr<SkyModel> model;
    PreviewHost host;

    static constexpr std::uint64_t kSeed = 0x5eed0f57b0b0;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
