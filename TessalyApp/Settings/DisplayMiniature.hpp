#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Geometry.hpp"
#include "Platform/UI/AnyView.hpp"
#include "TessalyEngine/Overlay/WallpaperSource.hpp"

#include <memory>
#include <optional>

namespace tessaly {

class ThumbnailCache;

// A drawn miniature of what one display shows, optionally inside a laptop or monitor outline.
struct DisplayMiniature {
    enum class Shows { wallpaper, sky, own, off };
    Shows shows = Shows::own;
    // The wallpaper's picture where there is one; a drawn stand-in otherwise.
    std::shared_ptr<const platform::Bitmap> picture;
    // Without a picture, the wallpaper (or, while it shows the desktop's own, the desktop's
    // picture) whose thumbnail (from `thumbnails`, redrawn when it arrives) shows; without a
    // cache, or while it shows the sky or nothing, the drawn stand-in.
    std::optional<WallpaperSource> source;
    ThumbnailCache* thumbnails = nullptr;
    // Drawn as a device: a laptop or a monitor around a screen of `screen` points. Without a
    // device it fills what it is offered.
    bool device = true;
    bool laptop = false;
    platform::Size screen = {120, 78};

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
