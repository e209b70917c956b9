/*
 * Draws windows and their layer trees onto a canvas, with y growing downwards. A whole screen is
 * composed from the desktop colour, the desktop picture and then the items from back to front;
 * single windows and bare layer trees can be drawn as well, and all of these end in the same
 * recursive layer drawing. A separate search draws nothing: it looks for one opaque picture that
 * already equals a window's pixels. Decoded desktop pictures are cached by path.
 */
#include "Platform/Windowing/Virtual/Compositor.hpp"

#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/ScreenCoordinates.hpp"
#include "Platform/Windowing/Window.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace tessaly::platform {

namespace {

// Where contents of `size` points go inside `bounds` under a gravity.
Rect placeContents(ContentsGravity gravity, Size size, const Rect& bounds) {
    // An empty side gets scale 1, which avoids a division by zero.
    const double scaleX = size.width > 0 ? bounds.width / size.width : 1;
    const double scaleY = size.height > 0 ? bounds.height / size.height : 1;
    switch (gravity) {
    case ContentsGravity::resize: return bounds;
    case ContentsGravity::resizeAspect:
    case ContentsGravity::resizeAspectFill: {
        // The smaller scale fits everything in, the larger leaves no gap. Contents of 200 by 100
        // in bounds of 100 by 100 have scales 0.5 and 1: resizeAspect gives 100 by 50 with 25 free
        // above and below, resizeAspectFill gives 200 by 100 reaching 50 past each side.
        const double s = gravity == ContentsGravity::resizeAspect ? std::min(scaleX, scaleY)
                                                                  : std::max(scaleX, scaleY);
        const double w = size.width * s, h = size.height * s;
        return {bounds.midX() - w / 2, bounds.midY() - h / 2, w, h};
    }
    default: break;
    }
    // The remaining gravities keep the contents' size and start centred. Each switch below then
    // moves one axis, so a corner gravity appears in both and a plain edge stays centred on the
    // other axis.
    double x = bounds.midX() - size.width / 2;
    double y = bounds.midY() - size.height / 2;
    switch (gravity) {
    case ContentsGravity::left: case ContentsGravity::topLeft: case ContentsGravity::bottomLeft:
        x = bounds.minX(); break;
    case ContentsGravity::right: case ContentsGravity::topRight: case ContentsGravity::bottomRight:
        x = bounds.maxX() - size.width; break;
    default: break;
    }
    switch (gravity) {
    case ContentsGravity::top: case ContentsGravity::topLeft: case ContentsGravity::topRight:
        // The top edge is the smaller y, since y grows downwards here.
        y = bounds.minY(); break;
    case ContentsGravity::bottom: case ContentsGravity::bottomLeft: case ContentsGravity::bottomRight:
        y = bounds.maxY() - size.height; break;
    default: break;
    }
    return {x, y, size.width, size.height};
}

LayerOptions faded(double opacity) {
    LayerOptions options;
    options.opacity = opacity;
    return options;
}

void drawPicture(Canvas& canvas, const Layer& layer, const LayerContents& contents, const Rect& bounds,
                 double opacity) {
    // Declared outside the branch because the picture pointer may refer to it until the final
    // draw.
    Bitmap readBack;
    const Bitmap* picture = nullptr;
    if (const auto* bitmap = std::get_if<std::shared_ptr<const Bitmap>>(&contents)) {
        picture = bitmap->get();
    } else if (!std::holds_alternative<std::monostate>(contents)) {
        // Read GPU and shared contents back through a layer that holds only them.
        auto holder = Layer::make(layer.context());
        holder->setContents(contents);
        readBack = holder->contentsPicture();
        picture = &readBack;
    }
    if (!picture || picture->isEmpty()) return;
    // Turns pixels into points: a picture 200 pixels wide at contents scale 2 takes 100 points.
    const double scale = layer.contentsScale() > 0 ? layer.contentsScale() : 1;
    const Size size{picture->width() / scale, picture->height() / scale};
    ImageDrawOptions options;
    options.opacity = opacity;
    canvas.drawBitmap(*picture, placeContents(layer.contentsGravity(), size, bounds), options);
}

void drawContents(Canvas& canvas, const Layer& layer, const Rect& bounds) {
    const auto fade = layer.fadeState();
    if (!fade) {
        drawPicture(canvas, layer, layer.contents(), bounds, 1);
        return;
    }
    // A cross-fade adds the old picture's fading share to the new one's growing share.
    canvas.beginLayer();
    drawPicture(canvas, layer, fade->from, bounds, 1 - fade->progress);
    // Adding keeps the sum whole: at progress 0.25 two opaque pictures give 0.75 + 0.25 = 1, where
    // drawing one over the other would give 0.25 + 0.75 * 0.75 = 0.81 and let the background
    // through. The enclosing layer keeps the addition away from what is already on the canvas.
    canvas.setBlendMode(BlendMode::plusLighter);
    drawPicture(canvas, layer, layer.contents(), bounds, fade->progress);
    canvas.endLayer();
}

Path shapeOf(const Layer& layer, const Rect& bounds) {
    if (layer.cornerRadius() <= 0) return Path::rect(bounds);
    // The radius is limited to half the shorter side: 30 on a 100 by 20 layer becomes 10.
    const double radius = std::min({layer.cornerRadius(), bounds.width / 2, bounds.height / 2});
    return Path::roundedRect(bounds, radius, CornerStyle::circular);
}

void drawLayer(Canvas& canvas, const Layer& layer) {
    if (layer.isHidden()) return;
    const double opacity = layer.presentationOpacity();
    if (opacity <= 0) return;
    const Rect bounds = layer.presentationBounds();
    const Point position = layer.presentationPosition();
    const Point anchor = layer.anchorPoint();
    canvas.save();
    canvas.translate(position.x, position.y);
    if (const double angle = layer.presentationRotation(); angle != 0) canvas.rotate(angle);
    // The position is where the anchor point lands, and the rotation turns about it, so this shift
    // has to come after both. With position (200, 100), anchor (0.5, 0.5) and a size of 100 by 40,
    // the unrotated layer starts at (150, 80).
    canvas.translate(-anchor.x * bounds.width, -anchor.y * bounds.height);
    const bool group = opacity < 1;
    // The layer and its sublayers are drawn at full strength and faded once as a group; fading
    // each by itself would let overlapping ones show through one another.
    if (group) canvas.beginLayer(faded(opacity));
    // The clip also holds for the sublayers drawn below, until the restore. Without it, contents
    // and sublayers may reach past the bounds.
    if (layer.masksToBounds()) canvas.clip(shapeOf(layer, bounds));
    if (const auto& backdrop = layer.backdropFilter())
        canvas.applyBackdrop(shapeOf(layer, bounds), *backdrop, BackdropSource::beneathLayers);
    if (auto background = layer.presentationBackgroundColor(); background && background->a > 0)
        canvas.fillPath(shapeOf(layer, bounds), *background);
    if (const auto& gradient = layer.gradient(); gradient && !gradient->stops.empty()) {
        LinearGradient paint;
        // Gradient points are fractions of the layer's size: (0.5, 1) on a 100 by 40 layer is (50,
        // 40).
        paint.start = {gradient->startPoint.x * bounds.width, gradient->startPoint.y * bounds.height};
        paint.end = {gradient->endPoint.x * bounds.width, gradient->endPoint.y * bounds.height};
        paint.stops = gradient->stops;
        canvas.fillPath(shapeOf(layer, bounds), paint);
    }
    drawContents(canvas, layer, bounds);
    // Later sublayers land on top of earlier ones, an order opaquePictureUnder relies on when it
    // searches from the back of the list. They inherit this layer's transform, so their positions
    // are relative to it.
    for (const auto& sublayer : layer.sublayers()) drawLayer(canvas, *sublayer);
    if (group) canvas.endLayer();
    canvas.restore();
}

void drawWindow(Canvas& canvas, const CompositeItem& item) {
    const auto& window = *item.window;
    canvas.save();
    // Clips in screen coordinates before the origin moves to the window's corner, so layers
    // reaching past the window are cut off.
    canvas.clipToRect(item.bounds);
    canvas.translate(item.bounds.x, item.bounds.y);
    canvas.beginLayer(faded(std::clamp(item.alpha, 0.0, 1.0)));
    const Rect content{0, 0, item.bounds.width, item.bounds.height};
    if (window.backgroundColor().a > 0) canvas.fillRect(content, window.backgroundColor());
    drawLayer(canvas, *window.contentLayer());
    canvas.endLayer();
    canvas.restore();
}

// True when `layer` and its sublayers leave the pixels under them as they are.
bool drawsNothing(const Layer& layer) {
    // Hidden or fully faded layers take their sublayers with them, as drawLayer returns early on
    // the same tests.
    if (layer.isHidden() || layer.presentationOpacity() <= 0) return true;
    // Contents of whatever kind count as drawing, even an empty picture, so a doubtful layer is
    // treated as visible.
    if (layer.backdropFilter() || layer.fadeState() || !std::holds_alternative<std::monostate>(layer.contents()))
        return false;
    if (const auto background = layer.presentationBackgroundColor(); background && background->a > 0) return false;
    if (const auto& gradient = layer.gradient(); gradient && !gradient->stops.empty()) return false;
    return std::all_of(layer.sublayers().begin(), layer.sublayers().end(),
                       [](const auto& sublayer) { return drawsNothing(*sublayer); });
}

// Follows the topmost layer that draws something down from `layer` (whose superlayer's origin is
// at `origin` in the window) to an opaque picture filling `window` (points) at `scale`, or null.
const Bitmap* opaquePictureUnder(const Layer& layer, Point origin, const Rect& window, double scale) {
    constexpr double kSlack = 1e-6;
    // One of these on the way down would change the picture's pixels or uncover what lies beneath,
    // so the search gives up.
    if (layer.presentationOpacity() < 1 || layer.presentationRotation() != 0 || layer.backdropFilter() ||
        layer.cornerRadius() > 0)
        return nullptr;
    const Rect frame = layer.presentationFrame();
    // Frames are relative to the superlayer, so offsets add up: a layer at x 10 holding one at x
    // -10 puts the latter at 0.
    origin = {origin.x + frame.x, origin.y + frame.y};
    const auto& sublayers = layer.sublayers();
    const auto top = std::find_if(sublayers.rbegin(), sublayers.rend(),
                                  [](const auto& sublayer) { return !drawsNothing(*sublayer); });
    // Only the topmost drawing sublayer is followed. If it is a small one, such as a label over a
    // picture, it fails the size test below and the result is null, though a full picture may lie
    // behind it.
    if (top != sublayers.rend()) return opaquePictureUnder(**top, origin, window, scale);
    const auto* held = std::get_if<std::shared_ptr<const Bitmap>>(&layer.contents());
    const Bitmap* picture = held ? held->get() : nullptr;
    // Opacity is taken from the layer's own flag; the pixels are not examined.
    if (!picture || !layer.isOpaque() || layer.fadeState()) return nullptr;
    const bool fills = std::abs(origin.x - window.x) < kSlack && std::abs(origin.y - window.y) < kSlack &&
                       std::abs(frame.width - window.width) < kSlack && std::abs(frame.height - window.height) < kSlack;
    // At this size the picture is drawn pixel for pixel whatever the layer's gravity.
    const bool pixelForPixel = std::abs(picture->width() - frame.width * scale) < 1e-3 &&
                               std::abs(picture->height() - frame.height * scale) < 1e-3 &&
                               std::abs(layer.contentsScale() - scale) < kSlack;
    // For a window of 400 by 300 points at scale 2, the picture must be 800 by 600 pixels with
    // contents scale 2.
    return fills && pixelForPixel ? picture : nullptr;
}

} // namespace

const Bitmap* Compositor::opaquePictureFilling(const Window& window, int pixelWidth, int pixelHeight, double scale) {
    const auto& root = *window.contentLayer();
    // The root's hidden state is tested here because opaquePictureUnder does not check it; hidden
    // sublayers are passed over by drawsNothing. The scale test guards the divisions below.
    if (window.presentationAlphaValue() < 1 || root.isHidden() || scale <= 0) return nullptr;
    const Rect bounds{0, 0, pixelWidth / scale, pixelHeight / scale};
    const Bitmap* picture = opaquePictureUnder(root, {0, 0}, bounds, scale);
    // The search allows a small rounding tolerance, so the pixel size is compared exactly here.
    // The pointer returned is borrowed from the layer's contents and gives no ownership.
    return picture && picture->width() == pixelWidth && picture->height() == pixelHeight ? picture : nullptr;
}

void Compositor::drawWindowAtScale(Canvas& canvas, const Window& window, double scale) {
    // The scale is not undone on return, so a caller that goes on using the canvas must save and
    // restore it.
    canvas.scale(scale, scale);
    const double alpha = std::clamp(window.presentationAlphaValue(), 0.0, 1.0);
    if (alpha < 1) {
        LayerOptions options;
        options.opacity = alpha;
        canvas.beginLayer(options);
    }
    const Rect bounds = window.presentationFrame();
    // Only the frame's size is passed: the window is drawn at the canvas origin, wherever it
    // stands on the screen.
    drawWindowContents(canvas, window, {bounds.width, bounds.height});
    if (alpha < 1) canvas.endLayer();
}

// Leaves the window's alpha to the caller. The size only sets how much background is filled; the
// layer tree is neither scaled nor clipped to it.
void Compositor::drawWindowContents(Canvas& canvas, const Window& window, Size size) {
    if (window.backgroundColor().a > 0)
        canvas.fillRect({0, 0, size.width, size.height}, window.backgroundColor());
    drawLayer(canvas, *window.contentLayer());
}

void Compositor::drawLayerTree(Canvas& canvas, const Layer& layer) {
    drawLayer(canvas, layer);
}

const Bitmap* Compositor::desktopPicture(const std::string& path) const {
    // A null entry counts as found, so a missing or unreadable file is tried once and not on every
    // composition.
    if (const auto found = mPictures.find(path); found != mPictures.end()) return found->second.get();
    std::shared_ptr<Bitmap> picture;
    std::error_code error;
    // The error code overload reports a failed lookup as false instead of throwing.
    if (std::filesystem::is_regular_file(path, error)) {
        try {
            picture = std::make_shared<Bitmap>(decodeImageFile(
                path, {.maxPixelSize = 4096, .layout = PixelLayout::bgra,
                       .alphaMode = AlphaMode::premultiplied}));
        } catch (const ImageError&) {
            picture = nullptr; // an unreadable picture shows the plain desktop colour
        }
    }
    mPictures[path] = picture;
    return picture.get();
}

Bitmap Compositor::compose(const Screen& screen, double primaryHeight, int pixelWidth,
                           int pixelHeight, const std::optional<std::string>& desktopPicture,
                           const std::vector<CompositeItem>& backToFront) const {
    // At least one pixel each way, so the bitmap is not empty even for a zero or negative size.
    Bitmap result(std::max(pixelWidth, 1), std::max(pixelHeight, 1));
    Canvas canvas(result);
    // With a primary height of 900, a screen at (1440, 0) of 1920 by 1080 gets y = 900 - 1080 =
    // -180, as it rises 180 points above the primary one.
    const Rect area = ScreenCoordinates::topLeftFromBottomLeft(screen.frame, primaryHeight);
    canvas.scale(result.width() / std::max(area.width, 1.0), result.height() / std::max(area.height, 1.0));
    // Follows the scale so that the shift is in points; global coordinates can then be used as
    // they are for each item's bounds.
    canvas.translate(-area.x, -area.y);
    canvas.clipToRect(area);

    canvas.fillRect(area, kDesktopColor);
    if (desktopPicture) {
        if (const auto* picture = this->desktopPicture(*desktopPicture); picture && !picture->isEmpty())
            canvas.drawBitmap(*picture, placeContents(ContentsGravity::resizeAspectFill,
                                                      {double(picture->width()), double(picture->height())},
                                                      area));
    }
    for (const auto& item : backToFront) {
        if (item.alpha <= 0 || item.bounds.isEmpty()) continue;
        if (item.window) {
            drawWindow(canvas, item);
        } else {
            // An item without a window is a plain fill, whose own alpha is multiplied by the
            // item's: 0.5 and 0.5 give 0.25.
            canvas.fillRect(item.bounds, item.fill.withAlpha(item.fill.a * float(item.alpha)));
        }
    }
    return result;
}

} // namespace tessaly::platform
