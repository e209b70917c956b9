/*
 * Draws the picture or a placeholder note, then gives both the same square size, rounded clip,
 * border and hit area.
 */
#include "TessalyApp/LockScreen/LockScreenArtwork.hpp"

#include "Platform/UI/Image.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "TessalyApp/Glass/Glass.hpp"

namespace tessaly {

using namespace platform;

AnyView LockScreenArtwork::body(ViewContext&) const {
    AnyView content;
    if (image) {
        // Filling covers the whole square even when the picture isn't square; the clip below cuts
        // off what sticks out.
        content = Image(image)
                      .resizable()
                      .scaledToFill()
                      .interpolation(InterpolationQuality::high)
                      .accessibilityHidden();
    } else {
        // The note scales with the square: a side of 58 gives a font size of about 19.7.
        content = ZStack(
            {Rectangle().fill(Glass::well), Symbol("music.note")
                                                .font(Font::system(side * 0.34, FontWeight::medium))
                                                .foreground(Glass::dim)});
    }
    return content.frame(Frame::size(side, side))
        .clipShape(RoundedRectangle(radius))
        .overlay(RoundedRectangle(radius).strokeBorder(Glass::previewFrame, {.lineWidth = 1}))
        .contentShape(RoundedRectangle(radius));
}

} // namespace tessaly
