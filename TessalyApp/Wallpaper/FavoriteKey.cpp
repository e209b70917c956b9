/*
 * Builds the star key; it doesn't change `isFavorite` itself, but calls `onPress` and leaves the
 * new value to the caller.
 */
#include "TessalyApp/Wallpaper/FavoriteKey.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/Symbol.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassHaptics.hpp"
#include "TessalyApp/Glass/GlassKeyStyle.hpp"
#include "TessalyApp/L.hpp"

namespace tessaly {

using namespace platform;

AnyView FavoriteKey::body(ViewContext&) const {
    // A diameter of 40 gives a 40 x 40 key with corner radius 20, a circle; with none, the radius
    // of 13 is half the height of 26.
    const double width = diameter.value_or(30), height = diameter.value_or(26);
    // Names what a press will do, not the present state, and serves as both tooltip and
    // accessibility label.
    const auto text = L(isFavorite ? "Remove from favorites" : "Add to favorites");
    auto press = onPress;
    const AnyView star = symbolBounce(ReplacingSymbol(isFavorite ? "star.fill" : "star")
                                          .font(Font::system(12, FontWeight::semibold))
                                          .foreground(isFavorite ? ShapeStyle(Glass::accent) : ShapeStyle(Glass::ink)),
                                      isFavorite);
    return Button(star.frame({.width = width, .height = height}),
                  [press] {
                      if (press) press();
                      playHaptic(HapticPattern::generic);
                  })
        .style(GlassKeyStyle{.radius = diameter ? *diameter / 2 : 13, .latched = isFavorite})
        .help(text)
        .accessibilityLabel(text);
}

} // namespace tessaly
