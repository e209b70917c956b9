#pragma once

#include "Platform/UI/AnyView.hpp"

#include <memory>

namespace tessaly {

namespace platform {
class Bitmap;
}

// The track's artwork in a rounded square, or a note on the well colour without one.
struct LockScreenArtwork {
    std::shared_ptr<const platform::Bitmap> image;
    double side = 58;
    double radius = 12;

    platform::AnyView body(platform::ViewContext& cx) const;
    bool operator==(const LockScreenArtwork&) const = default;
};

} // namespace tessaly
