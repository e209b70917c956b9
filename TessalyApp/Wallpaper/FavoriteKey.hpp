#pragma once

#include "Platform/UI/AnyView.hpp"

#include <functional>
#include <optional>

namespace tessaly {

// A raised key with a star that adds a wallpaper to the favourites or takes it out: 30 x 26
// points, or a round key of `diameter`.
struct FavoriteKey {
    bool isFavorite = false;
    std::optional<double> diameter;
    std::function<void()> onPress;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
