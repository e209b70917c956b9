/*
 * Keeps two caches for the day strip, one built on the other. A request for the picture compares
 * the day key and the pixel size, and on a mismatch takes the samples, which have a day key of
 * their own, and draws a new bitmap. A resize therefore redraws the band but reuses the solar
 * samples, while a new day, place or zone renews both.
 */
#include "TessalyApp/Sky/SkyStripPicture.hpp"

#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/Path.hpp"

#include <cmath>

namespace tessaly {

using namespace platform;

Color SkyStripPicture::color(const SkyColor& color) {
    return Color{float(color.red), float(color.green), float(color.blue), 1};
}

double SkyStripPicture::y(double elevation, double height) {
    const double horizon = kHorizon * height;
    // In a band 74 tall the horizon is at 45.88, so an elevation of 45° gives 45.88 - 41.88 × 0.5
    // = 24.94.
    if (elevation >= 0) return horizon - (horizon - 4) * elevation / 90;
    // The elevation is negative here, so the subtraction moves down: in a band 74 tall, -30° gives
    // 45.88 + 28.12 × 0.533, about 60.88.
    return horizon - (height - horizon) * (elevation / 90) * 1.6;
}

SkyStripPicture::Day SkyStripPicture::dayOf(const SkyTimeline& timeline) {
    return {timeline.dayStart, timeline.dayEnd, timeline.coordinate.latitude, timeline.coordinate.longitude,
            timeline.timeZone.identifier()};
}

// The returned reference points into the cache, and a later call with another day replaces its
// contents.
const std::vector<SkyTimeline::Stop>& SkyStripPicture::stops(const SkyTimeline& timeline) {
    const Day day = dayOf(timeline);
    if (mStopsDay != day) {
        mStops = timeline.stops(kSampleCount);
        mStopsDay = day;
        ++mSampleRuns;
    }
    return mStops;
}

std::shared_ptr<const Bitmap> SkyStripPicture::picture(const SkyTimeline& timeline, Size size, double scale) {
    const int width = int(std::ceil(size.width * scale));
    const int height = int(std::ceil(size.height * scale));
    if (width < 1 || height < 1) return nullptr;
    const Day day = dayOf(timeline);
    // Compares pixels and not points, so a change of size or scale that rounds to the same bitmap
    // size reuses the picture.
    if (mPicture && mPictureDay == day && mPixelWidth == width && mPixelHeight == height) return mPicture;
    const auto& samples = stops(timeline);
    auto bitmap = std::make_shared<Bitmap>(width, height);
    Canvas canvas(*bitmap);
    // Uses the rounded-up size instead of the plain scale, so the drawing reaches the last pixel.
    // A width of 500.3 points at scale 2 gives 1001 pixels and a factor slightly above 2.
    canvas.scale(width / size.width, height / size.height);
    draw(canvas, size, samples);
    // A new bitmap replaces the old one instead of being drawn over it, so a view still holding
    // the earlier picture keeps it unchanged.
    mPicture = std::move(bitmap);
    mPictureDay = day;
    mPixelWidth = width;
    mPixelHeight = height;
    ++mDrawRuns;
    return mPicture;
}

void SkyStripPicture::draw(Canvas& canvas, Size size, const std::vector<SkyTimeline::Stop>& stops) {
    if (stops.empty()) return;
    const double w = size.width, h = size.height;
    // Needs at least two stops, which a non-empty result of the timeline's sampling has.
    const double step = w / double(stops.size() - 1);
    // Columns overlap by half a point; without edge smoothing no seam shows between them.
    canvas.setAntialiasing(false);
    for (const auto& stop : stops) {
        // Each column is centred on its stop, so the first and last hang half over the edges. With
        // 289 stops across 576 points the step is 2, and the first column starts at -1.
        const double left = w * stop.fraction - step / 2;
        const double centre = left + (step + 0.5) / 2;
        canvas.fillRect({left, 0, step + 0.5, h},
                        LinearGradient{.start = {centre, 0},
                                       .end = {centre, h},
                                       .stops = {{0, color(stop.look.zenith)},
                                                 {0.58, color(stop.look.mid)},
                                                 {1, color(stop.look.horizon)}}});
    }
    canvas.setAntialiasing(true);
    const double horizon = kHorizon * h;
    Path line;
    line.moveTo({0, horizon});
    line.lineTo({w, horizon});
    canvas.strokePath(line, Color::white(0.22f), StrokeStyle{.width = 0.5});

    Path path;
    for (std::size_t i = 0; i < stops.size(); ++i) {
        const Point point{w * stops[i].fraction, y(stops[i].elevation, h)};
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    // The same path is stroked twice under different clips. Restoring in between matters, because
    // clips intersect and the second half would otherwise come out empty.
    canvas.save();
    canvas.clipToRect({0, 0, w, horizon});
    canvas.strokePath(path, Color::white(0.6f), StrokeStyle{.width = 1});
    canvas.restore();
    canvas.save();
    canvas.clipToRect({0, horizon, w, h - horizon});
    canvas.strokePath(path, Color::white(0.22f), StrokeStyle{.width = 1, .dashes = {2, 3}});
    canvas.restore();
}

} // namespace tessaly
