#pragma once

#include "Platform/UI/AnyView.hpp"

#include <functional>
#include <string>

namespace tessaly {

// The Info section: the icon, name and tagline beside a readout of the version, build, system and
// graphics processor; the updates panel; and buttons that open the product's pages.
struct InfoPage {
    // Opens an address in the desktop's browser; none does nothing. Drawn off screen, the
    // buttons never open anything.
    std::function<void(const std::string&)> open;
    // The updates panel; none: a plain line until updates are part of the build.
    std::function<platform::AnyView()> updatesPanel;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
