#pragma once

#include "Platform/UI/Button.hpp"

namespace tessaly {

// The text buttons of every window: capsules in three kinds.
struct GlassButtonStyle {
    enum class Kind { primary, secondary, quiet };

    Kind kind = Kind::secondary;
    double height = 30;   // minimum height
    double minWidth = 0;

    struct ButtonBody;
    ButtonBody makeBody(const platform::ButtonConfiguration& configuration) const;
};

struct GlassButtonStyle::ButtonBody {
    platform::ButtonConfiguration configuration;
    GlassButtonStyle style;
    platform::AnyView body(platform::ViewContext& cx) const;
};

inline GlassButtonStyle::ButtonBody GlassButtonStyle::makeBody(const platform::ButtonConfiguration& configuration) const {
    return {configuration, *this};
}

} // namespace tessaly
