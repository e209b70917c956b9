/*
 * Hosts the view in a temporary environment, settles its size, then draws it once into a bitmap
 * allocated to match. Layout stays in points; only the bitmap dimensions and the canvas transform
 * use the scale.
 */
#include "Platform/UI/RenderImage.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/UI/ViewHost.hpp"

#include <cmath>

namespace tessaly::platform {

Bitmap renderImage(const AnyView& view, const RenderOptions& options) {
    Environment environment;
    environment.appearance = options.appearance;
    environment.displayScale = options.scale;
    environment.reduceMotion = options.reduceMotion;
    environment.isOffscreen = true;
    // A picture is one instant: the tree runs on a clock of its own that never moves.
    MainLoop still(MainLoop::ClockKind::manual);
    ViewHost host(view, environment, still);
    const Size size = options.size ? *options.size : host.sizeThatFits(ProposedSize::unspecified());
    host.setSize(size);
    // Rounding up keeps a partly covered edge pixel: 10.5 points at scale 1.5 is 15.75, so 16
    // pixels.
    Bitmap bitmap(int(std::ceil(size.width * options.scale)), int(std::ceil(size.height * options.scale)));
    if (bitmap.isEmpty()) return bitmap;
    Canvas canvas(bitmap);
    // Must precede the fill and the draw, which both use point coordinates.
    canvas.scale(options.scale, options.scale);
    if (options.background) canvas.fillRect({0, 0, size.width, size.height}, *options.background);
    host.draw(canvas);
    return bitmap;
}

} // namespace tessaly::platform
