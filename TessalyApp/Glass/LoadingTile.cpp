#include "TessalyApp/Glass/LoadingTile.hpp"

#include "Platform/UI/Shape.hpp"
#include "Platform/UI/ViewContext.hpp"

namespace tessaly {

using namespace platform;

AnyView LoadingTile::body(ViewContext& cx) const {
    auto bright = cx.state<bool>(false);
    // Drawn into a picture it holds still: no timed step starts off screen.
    const bool reduceMotion = cx.environment().reduceMotion || cx.environment().isOffscreen;
    const float level = bright.get() ? 0.2f : 0.14f;
    return Rectangle().fill(Color::rgb(level, level, level)).onAppear([bright, reduceMotion] {
        if (reduceMotion) return;
        withAnimation(Animation::easeInOut(0.7).repeatCount(8, true), [&] { bright.set(true); });
    });
}

} // namespace tessaly
