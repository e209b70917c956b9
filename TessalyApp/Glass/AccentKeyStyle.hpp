#pragma once

#include "Platform/UI/Button.hpp"

namespace tessaly {

// The orange call-to-action key: a capsule with an accent gradient and a soft orange shadow.
struct AccentKeyStyle {
    struct KeyBody {
        platform::ButtonConfiguration configuration;
        platform::AnyView body(platform::ViewContext& cx) const;
    };

    KeyBody makeBody(const platform::ButtonConfiguration& configuration) const { return {configuration}; }
};

} // namespace tessaly
