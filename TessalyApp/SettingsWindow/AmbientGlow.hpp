#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/UI/AnyView.hpp"

#include <memory>

namespace tessaly {

// A soft glow of the desktop behind the settings: a small picture of the wallpaper (or of the
// desktop picture) drawn more saturated and blurred by 70 pt into a wash of its colours. No
// picture gives no glow.
struct AmbientGlow {
    std::shared_ptr<const platform::Bitmap> picture;
    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
