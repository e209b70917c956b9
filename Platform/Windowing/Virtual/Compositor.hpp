#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Color.hpp"
#include "Platform/Graphics/Geometry.hpp"
#include "Platform/Windowing/Screen.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tessaly::platform {

class Canvas;
class Layer;
class Window;

// One thing to draw on a screen, in global top-left points.
struct CompositeItem {
    Rect bounds;
    double alpha = 1;
    std::shared_ptr<Window> window; // this application's window, drawn with its layer tree
    Color fill;                     // another application's window: a plain rectangle
};

// Draws a screen: its desktop picture (aspect-filled; a plain colour when it has none or it
// cannot be read), then the items back to front, each clipped to its bounds and faded by its
// alpha. Decoded desktop pictures are kept by path. Main thread only.
class Compositor {
public:
    static constexpr Color kDesktopColor = Color::rgb8(28, 52, 92);

    Bitmap compose(const Screen& screen, double primaryHeight, int pixelWidth, int pixelHeight,
                   const std::optional<std::string>& desktopPicture,
                   const std::vector<CompositeItem>& backToFront) const;
    // Drops a decoded desktop picture, so the next composite reads the file again.
    void forgetPicture(const std::string& path) { mPictures.erase(path); }

    // Draws one window of ours alone: its background colour and its layer tree, with the content's
    // top-left corner at the canvas origin, in points (other window servers present windows
    // through this).
    static void drawWindowContents(Canvas& canvas, const Window& window, Size size);
    // Draws one window of ours as it shows now into a canvas of its pixels: at `scale` pixels a
    // point, faded by the window's alpha.
    static void drawWindowAtScale(Canvas& canvas, const Window& window, double scale);
    // Draws a layer tree as it is on show now (running animations and fades applied), in points,
    // `layer`'s superlayer coordinates at the canvas origin: how views that host an engine view's
    // layers inside their own picture draw them.
    static void drawLayerTree(Canvas& canvas, const Layer& layer);

    // The picture that alone makes up `window`'s pixels when it is drawn `pixelWidth` x
    // `pixelHeight` at `scale` pixels a point, or null: a picture of exactly that size in a layer
    // marked opaque that fills the window, with nothing drawn over it and nothing that fades,
    // turns or rounds it on the way (what lies under it is hidden). A window server can send
    // such a picture as it is instead of drawing the window.
    static const Bitmap* opaquePictureFilling(const Window& window, int pixelWidth, int pixelHeight, double scale);

private:
    const Bitmap* desktopPicture(const std::string& path) const;

    mutable std::map<std::string, std::shared_ptr<Bitmap>> mPictures;
};

} // namespace tessaly::platform
