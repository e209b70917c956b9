/*
 * Builds the dark shade behind the lock-screen text; the lyrics variant follows its store and
 * passes on an opacity to match.
 */
#include "TessalyApp/LockScreen/LockScreenScrim.hpp"

#include "Platform/UI/Shape.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/LockScreen/LockScreenLyrics.hpp"
#include "TessalyApp/LockScreen/LyricsStore.hpp"

namespace tessaly {

using namespace platform;

AnyView LockScreenScrim::body(ViewContext&) const {
    return Ellipse()
        .fill(Color::black(static_cast<float>(opacity)))
        .blur(softness)
        .allowsHitTesting(false)
        .accessibilityHidden();
}

AnyView LockScreenLyricsScrim::body(ViewContext& cx) const {
    cx.observe(*lyrics);
    // With nothing to show the ellipse is still there, at opacity 0.
    return AnyView(
        LockScreenScrim{.opacity = LockScreenLyrics::showsText(*lyrics) ? 0.6 : 0, .softness = 40});
}

} // namespace tessaly
