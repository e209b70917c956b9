/*
 * Draws the application icon from its file, or from plain shapes when no usable bitmap comes back.
 * Both views end in a square frame of `size` points with the same accessibility label, so a page
 * can lay them out alike.
 */
#include "TessalyApp/Settings/AppIconView.hpp"

#include "Platform/UI/Image.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Settings/AppIcon.hpp"

namespace tessaly {

using namespace platform;

AnyView AppIconView::body(ViewContext& cx) const {
    // Asks for the enlarged size, 76.8 points for a 64-point icon, so the scaling below does not
    // stretch too few pixels.
    const auto icon = AppIcon::image(1.2 * size, cx.environment().displayScale);
    AnyView picture;
    if (icon && !icon->bitmap.isEmpty()) {
        // Points at the bitmap inside the icon while sharing ownership of the whole icon: no
        // pixels are copied.
        const std::shared_ptr<const Bitmap> bitmap(icon, &icon->bitmap);
        picture = AnyView(Image(bitmap).resizable().interpolation(InterpolationQuality::high).scaledToFit())
                      .scaleEffect(1.2);
    } else {
        picture = PlaceholderAppIcon{.size = size};
    }
    return picture.frame(Frame::size(size, size)).accessibilityLabel(L("tessaly"));
}

AnyView PlaceholderAppIcon::body(ViewContext&) const {
    const double s = size;
    std::vector<AnyView> drops;
    // `i % 2` lowers only the middle drop, by 0.14 of the size.
    for (int i = 0; i < 3; ++i)
        drops.push_back(Capsule().fill(Glass::accent).frame(Frame::size(0.09 * s, 0.3 * s)).offset(0, 0.14 * s * (i % 2)));
    return ZStack({
               RoundedRectangle(0.24 * s)
                   .fill(LinearGradientStyle{.stops = {{0, Color::rgb8(59, 59, 58)}, {1, Color::rgb8(29, 29, 31)}}}),
               HStack(VAlign::top, 0.1 * s, std::move(drops)).rotationEffect(12),
           })
        .frame(Frame::size(s, s))
        .accessibilityLabel(L("tessaly"));
}

} // namespace tessaly
