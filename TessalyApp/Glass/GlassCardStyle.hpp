#pragma once

#include "Platform/UI/Button.hpp"

namespace tessaly {

// Turns a whole card into a selectable button: a rounded glass background and a selection border.
struct GlassCardStyle {
    bool selected = false;
    double radius = 12;
    double padding = 10;

    struct CardBody;
    CardBody makeBody(const platform::ButtonConfiguration& configuration) const;
};

struct GlassCardStyle::CardBody {
    platform::ButtonConfiguration configuration;
    GlassCardStyle style;
    platform::AnyView body(platform::ViewContext& cx) const;
};

inline GlassCardStyle::CardBody GlassCardStyle::makeBody(const platform::ButtonConfiguration& configuration) const {
    return {configuration, *this};
}

} // namespace tessaly
