#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Color.hpp"
#include "Platform/Graphics/Geometry.hpp"
#include "TessalyApp/Sky/SkyTimeline.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::platform {
class Canvas;
}

namespace tessaly {

// The day strip's sky band for one day at one place: the 289 five-minute samples of the sky's
// colours and the sun's elevation, and the picture drawn from them (the colour columns, the
// horizon, the sun's path solid above it and dashed below). Both are kept until the day, the
// place, the time zone or the picture's size changes, so scrubbing through a day and the
// time-lapse draw nothing here. Main thread only.
class SkyStripPicture {
public:
    static constexpr int kSampleCount = 289;
    static constexpr double kHorizon = 0.62; // of the band's height, from the top

    // The distance from the band's top edge of a solar elevation (degrees) in a band `height`
    // tall: 90° lies 4 pt below the top, the horizon at 62 %, and the bottom edge at −56.25°
    // (lower elevations fall below the band).
    static double y(double elevation, double height);
    // A sky colour, opaque.
    static platform::Color color(const SkyColor& color);

    const std::vector<SkyTimeline::Stop>& stops(const SkyTimeline& timeline);
    // The band of `size` points at `scale` pixels per point; none for an empty size.
    std::shared_ptr<const platform::Bitmap> picture(const SkyTimeline& timeline, platform::Size size, double scale);

    // Draws the band straight onto `canvas` (points), from `stops`.
    static void draw(platform::Canvas& canvas, platform::Size size, const std::vector<SkyTimeline::Stop>& stops);

    // How many times the samples and the picture were made (for tests and benchmarks).
    int sampleCount() const { return mSampleRuns; }
    int drawCount() const { return mDrawRuns; }

private:
    struct Day {
        double dayStart = 0, dayEnd = 0, latitude = 0, longitude = 0;
        std::string zone;
        bool operator==(const Day&) const = default;
    };
    static Day dayOf(const SkyTimeline& timeline);

    std::optional<Day> mStopsDay;
    std::vector<SkyTimeline::Stop> mStops;
    std::optional<Day> mPictureDay;
    int mPixelWidth = 0, mPixelHeight = 0;
    std::shared_ptr<const platform::Bitmap> mPicture;
    int mSampleRuns = 0, mDrawRuns = 0;
};

} // namespace tessaly
