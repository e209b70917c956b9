#pragma once

#include "Platform/Graphics/Geometry.hpp"
#include "Platform/UI/AnyView.hpp"
#include "Platform/UI/LayoutTypes.hpp"

namespace tessaly {

// `view` framed to the whole W x H area of a lock-screen layer, centred there, then moved so its
// centre is at `centre`.
inline platform::AnyView centred(platform::AnyView view, platform::Size size, platform::Point centre) {
    return view.frame(platform::Frame::size(size.width, size.height))
        .offset(centre.x - size.width / 2, centre.y - size.height / 2);
}

} // namespace tessaly
