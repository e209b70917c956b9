#pragma once

#include "Platform/UI/AnyView.hpp"

namespace tessaly {

// A demonstration sheet of the kit's form controls, each live with its own demo state under a
// caption that names it.
struct GlassControlsCatalogue {
    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
