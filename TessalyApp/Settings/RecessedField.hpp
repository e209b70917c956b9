#pragma once

#include "Platform/UI/AnyView.hpp"

namespace tessaly {

// The recessed capsule drawn behind a field: a well fill with a 1 pt inner edge. No content of
// its own; used as a background.
struct RecessedField {
    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
