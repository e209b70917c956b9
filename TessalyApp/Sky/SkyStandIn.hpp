#pragma once

#include "Platform/UI/AnyView.hpp"

#include <memory>

namespace tessaly {

class SkyModel;

// The still sky: a top-to-bottom gradient of the palette's zenith, mid and horizon colours for
// the sun's elevation at the model's shown moment. Stands in for the live sky where nothing may
// move (pictures drawn off screen, miniatures). Fills what it is offered; follows the model.
struct SkyStandIn {
    std::shared_ptr<SkyModel> model;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
