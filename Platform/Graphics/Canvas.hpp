#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Color.hpp"
#include "Platform/Graphics/Geometry.hpp"
#include "Platform/Graphics/Path.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace tessaly::platform {

class BlurCache;
class TextLayout;

enum class FillRule { winding, evenOdd };
enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

struct StrokeStyle {
    double width = 1;
    std::vector<double> dashes; // alternating on and off lengths; empty: a solid line
    double dashPhase = 0;
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    double miterLimit = 10;
    bool operator==(const StrokeStyle&) const = default;
};

struct GradientStop {
    double location = 0; // 0...1 along the gradient
    Color color;
    bool operator==(const GradientStop&) const = default;
};

// Gradients interpolate premultiplied colours and hold their end colours beyond their ends.
struct LinearGradient {
    Point start, end;
    std::vector<GradientStop> stops;
    bool operator==(const LinearGradient&) const = default;
};

// From the circle (startCenter, startRadius) to the circle (endCenter, endRadius).
struct RadialGradient {
    Point startCenter;
    double startRadius = 0;
    Point endCenter;
    double endRadius = 0;
    std::vector<GradientStop> stops;
    bool operator==(const RadialGradient&) const = default;
};

// Colours sweep once around `center`, location 0 at `startAngle` (radians from +x towards +y,
// i.e. clockwise on screen) and 1 a full turn later.
struct ConicGradient {
    Point center;
    double startAngle = 0;
    std::vector<GradientStop> stops;
    bool operator==(const ConicGradient&) const = default;
};

using Paint = std::variant<Color, LinearGradient, RadialGradient, ConicGradient>;

// How drawn pixels combine with what is there. `plusLighter` adds (saturating), `clear` erases
// where the shape covers, `copy` replaces.
enum class BlendMode {
    normal, multiply, screen, overlay, darken, lighten, colorDodge, colorBurn, hardLight,
    softLight, difference, exclusion, hue, saturation, color, luminosity, plusLighter, clear, copy,
    sourceIn, sourceOut, sourceAtop, destinationOver, destinationIn, destinationOut, xorMode,
};

enum class InterpolationQuality { none, low, medium, high };

// A blurred copy of what is drawn, under it. `offset` and `blur` are in the user units current
// when the drawing happens (they scale with the transform); the blur is a Gaussian whose
// standard deviation is blur / 2.
struct Shadow {
    Point offset;
    double blur = 0;
    Color color = Color::black(1.0f / 3);
    bool operator==(const Shadow&) const = default;
};

// Options of a layer: everything drawn between beginLayer and endLayer is composited as one
// picture, blurred first when `blur` is above 0 (a Gaussian of standard deviation blur / 2, in
// user units), with `opacity` (times the canvas alpha), `blendMode` and `shadow`. Inside a layer
// drawing starts with the normal blend mode, full alpha and no shadow; the canvas's own shadow
// does not fall from the layer (use `shadow` here). The layer's pixels reach no further than the
// clip in force at beginLayer, so a blur fades out at that edge.
struct LayerOptions {
    double opacity = 1;
    BlendMode blendMode = BlendMode::normal;
    double blur = 0;
    std::optional<Shadow> shadow;

    // How far the layer's blur and shadow reach beyond what is drawn in it, in user units.
    double reach() const {
        double grow = blur * 1.5;
        if (shadow)
            grow = std::max(grow, shadow->blur * 1.5 +
                                      std::max(std::abs(shadow->offset.x), std::abs(shadow->offset.y)));
        return grow;
    }
};

struct ImageDrawOptions {
    InterpolationQuality quality = InterpolationQuality::high;
    double opacity = 1;
    std::optional<Rect> source; // the part of the bitmap to draw, in its pixels; all by default
};

// A material: what lies behind a shape, blurred (a Gaussian of standard deviation blur / 2 in user
// units), its colour saturation changed (1 leaves it, 0 is grey) and washed with `tint` (at the
// tint's alpha).
struct BackdropFilter {
    double blur = 0;
    double saturation = 1;
    Color tint = Color::clear();
    bool operator==(const BackdropFilter&) const = default;
};

// How far past a shape a backdrop filter reads what lies under it, in the canvas's units (its
// blur, a Gaussian of `blur` / 2, reaches three deviations).
inline double backdropFilterReach(const BackdropFilter& filter) { return std::max(0.0, filter.blur) * 1.5; }

// Whose pixels a backdrop filter reads: what is drawn so far in the layer being drawn (within a
// window), or what lies under every open layer (behind a window, on the screen).
enum class BackdropSource { currentLayer, beneathLayers };

// Blurs a premultiplied bitmap in place with a Gaussian of standard deviation `sigma` pixels
// (three box passes per axis, which stay within a few percent of a true Gaussian). Pixels
// beyond the edges count as transparent.
void gaussianBlur(Bitmap& bitmap, double sigma);

// The largest bitmap side a canvas draws into or draws from (Cairo's limit). Larger bitmaps
// given to drawBitmap are skipped.
inline constexpr int kMaxCanvasSide = 32767;

// Draws into a bitmap with Cairo: paths, paints, text, bitmaps, clipping, transforms, blend
// modes, shadows and layers. Coordinates start at the top left, y downward, one unit per pixel
// until transformed. The target must be BGRA premultiplied, at most kMaxCanvasSide a side, must
// outlive the canvas and must not be resized meanwhile; its pixels are up to date after each call. Graphics state (transform,
// clip, blend mode, alpha, shadow) is saved and restored by save()/restore() and by layers.
// One thread at a time.
class Canvas {
public:
    // `blurs` keeps shadow masks and glass pictures between canvases (see BlurCache); none: each
    // shadow and glass panel is blurred where it is drawn. It must outlive the canvas.
    explicit Canvas(Bitmap& target, BlurCache* blurs = nullptr);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    void save();
    void restore();

    void translate(double dx, double dy);
    void scale(double sx, double sy);
    void rotate(double radians);
    void concatenate(const AffineTransform& transform);
    AffineTransform transform() const;
    void setTransform(const AffineTransform& transform);

    // Clipping only ever shrinks until restore().
    void clip(const Path& path, FillRule rule = FillRule::winding);
    void clipToRect(const Rect& rect);
    // The box of device pixels the clip leaves to draw into (within the target).
    Rect deviceClipBounds() const;

    void setBlendMode(BlendMode mode);
    // Multiplies everything drawn (0...1).
    void setAlpha(double alpha);
    void setShadow(std::optional<Shadow> shadow);
    void setAntialiasing(bool enabled);

    void fillPath(const Path& path, const Paint& paint, FillRule rule = FillRule::winding);
    void strokePath(const Path& path, const Paint& paint, const StrokeStyle& style = {});
    void fillRect(const Rect& rect, const Paint& paint);
    // Sets the pixels under `rect` (inside the clip) to transparent, whatever the blend mode.
    void clearRect(const Rect& rect);
    // Draws the bitmap scaled into `destination`. Bitmaps tagged Display P3 are converted.
    void drawBitmap(const Bitmap& bitmap, const Rect& destination, const ImageDrawOptions& options = {});
    // Draws laid-out text with its top-left corner at `origin`.
    void drawText(const TextLayout& text, Point origin, const Paint& paint = Color::black());

    // Replaces what lies under `shape` (inside the clip) with its filtered picture.
    void applyBackdrop(const Path& shape, const BackdropFilter& filter,
                       BackdropSource source = BackdropSource::currentLayer);

    void beginLayer(const LayerOptions& options = {});
    void endLayer();

    // Moves the target's pixels inside the device-pixel rectangle `x, y, width, height` by `dx`,
    // `dy` whole pixels (a scroll): pixels moved beyond the rectangle are dropped, and those the
    // move leaves behind keep their old values. Ignores the transform, clip and layers (call it
    // with no layer open).
    void movePixels(int x, int y, int width, int height, int dx, int dy);
    // Sets every pixel of the device-pixel rectangle `x, y, width, height` to the value the
    // target's pixel at `fromX`, `fromY` has (exactly, bytes as they are). Ignores the transform,
    // clip and layers, like movePixels.
    void spreadPixel(int fromX, int fromY, int x, int y, int width, int height);

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
