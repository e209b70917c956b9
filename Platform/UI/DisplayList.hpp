#pragma once

#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/TextLayout.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace tessaly::platform {

// What a view tree draws, as plain records in window coordinates (points, origin top-left).
// Views produce them; renderDisplayList turns them into Canvas calls. Tests may read them.
struct FillRecord {
    Path path;
    Paint paint;
    FillRule rule = FillRule::winding;
};

struct StrokeRecord {
    Path path;
    Paint paint;
    StrokeStyle style;
};

struct TextRecord {
    std::shared_ptr<const TextLayout> layout;
    Point origin;
    Paint paint;
    std::string text; // what the layout shows, for tests and accessibility
};

struct ImageRecord {
    std::shared_ptr<const Bitmap> bitmap;
    Rect destination;
    ImageDrawOptions options;
};

// Immediate-mode drawing (a canvas view): called with the canvas already moved to `bounds`'s
// origin.
struct CustomRecord {
    std::function<void(Canvas&, Size)> draw;
    Rect bounds;
    // Stands for `draw` and all it depends on besides `bounds`: two records holding the same
    // identity at the same bounds draw alike. None: never known to draw alike.
    std::shared_ptr<const void> identity;
    // Where `draw` reads what was drawn before it (a material blurs what lies under it): `bounds`
    // grown by this many points. Then it paints differently wherever that changed. None: it
    // reads nothing.
    std::optional<double> backdropReach;
};

// A change of a group's pixels: colour saturation (1 leaves it, 0 is grey), brightness added to
// each channel, then a blur whose edges keep their colour instead of fading out.
struct PixelFilter {
    double saturation = 1;
    double brightness = 0;
    double opaqueBlur = 0; // radius in points
    bool operator==(const PixelFilter&) const = default;
};

// Opens a group: the transform applies to everything up to the matching PopRecord, then the clip,
// then (when `layer` is set) the group is composited as one picture; a filter changes the group's
// pixels first.
struct PushRecord {
    std::optional<AffineTransform> transform = std::nullopt;
    std::optional<Path> clip = std::nullopt;
    std::optional<LayerOptions> layer = std::nullopt;
    std::optional<PixelFilter> filter = std::nullopt;
    // Set by a scroll view on the group that clips its content: how far the content is moved (minus
    // the scroll offset). It paints nothing itself; a redraw uses it to move the pixels of content
    // that stays in sight instead of drawing them again.
    std::optional<Point> contentOffset = std::nullopt;
};

struct PopRecord {};

using DisplayRecord =
    std::variant<FillRecord, StrokeRecord, TextRecord, ImageRecord, CustomRecord, PushRecord, PopRecord>;

struct DisplayList {
    std::vector<DisplayRecord> records;

    void add(DisplayRecord record) { records.push_back(std::move(record)); }
    void clear() { records.clear(); }
    // The text of every text record, in drawing order.
    std::vector<std::string> texts() const;
    // Where the records from index `from` on may put paint (transforms, shadows and blur
    // included, clips ignored); none when they draw nothing.
    std::optional<Rect> bounds(std::size_t from) const;
};

class SampledPictures;

// Plays the records onto `canvas` (whose transform maps points to pixels). Pictures drawn at a
// scale are sampled through `samples` and kept there; without it they are sampled for this draw.
void renderDisplayList(const DisplayList& list, Canvas& canvas, SampledPictures* samples = nullptr);
// How a record is played when only a part of a list is.
enum class RecordPlay : std::uint8_t {
    skip,          // left out; a push with all its group
    play,
    playUnclipped, // a push whose clip has no effect where the canvas draws: not applied
};
// Plays the records as `plays` says (one for each record); the pop of a played push is played.
void renderDisplayList(const DisplayList& list, Canvas& canvas, const std::vector<RecordPlay>& plays,
                       SampledPictures* samples = nullptr);

// Whether the picture of an image record drawn under `toDevice` and again whole device pixels away
// gives the same pixels, moved.
bool drawsSameMovedByWholePixels(const ImageRecord& record, const AffineTransform& toDevice);

} // namespace tessaly::platform
