#include "TessalyEngine/Sky/SkyRaster.hpp"

#include "TessalyEngine/Sky/CloudField.hpp"
#include "TessalyEngine/Sky/SkyPalette.hpp"
#include "TessalyEngine/Sky/Solar.hpp"

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/TessalyEngine/Sky/UtcDate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace tessaly {
namespace {

using testing::utc;

// The scene the sky view makes for a moment and place: clouds cross the sky every four hours.
SkyScene sceneAt(double date, double latitude, double longitude, double aspect, double cloudCover,
                 std::uint64_t seed) {
    const auto position = Solar::position(date, latitude, longitude);
    const auto point = SkyPalette::sunPoint(position);
    const double cycles = (date - 978307200) / 14400;
    return {.sunElevation = position.elevation,
            .sunX = point.x,
            .sunY = point.y,
            .aspect = aspect,
            .cloudCover = cloudCover,
            .cloudDrift = cycles - std::floor(cycles),
            .seed = seed};
}

SkyScene sunset(double cloudCover = 0.6, std::uint64_t seed = 11) {
    return {.sunElevation = 1.5,
            .sunX = 0.8,
            .sunY = 0.06,
            .aspect = 1.6,
            .cloudCover = cloudCover,
            .cloudDrift = 0.3,
            .seed = seed};
}

struct Picture {
    int width, height;
    std::vector<std::uint8_t> bytes;

    const std::uint8_t* at(int x, int y) const {
        return bytes.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    }
    // Mean of one channel over a rectangle of columns [x0, x1) and rows [y0, y1).
    double mean(int channel, int x0, int y0, int x1, int y1) const {
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                sum += at(x, y)[channel];
        return sum / ((x1 - x0) * (y1 - y0));
    }
};

Picture render(int width, int height, const SkyScene& scene, int workers = 8) {
    return {width, height, SkyRaster::pixels(width, height, scene, workers)};
}

TEST(SkyRaster, EmptySizesGiveNoPixels) {
    EXPECT_TRUE(SkyRaster::pixels(0, 10, sunset()).empty());
    EXPECT_TRUE(SkyRaster::pixels(10, 0, sunset()).empty());
    EXPECT_TRUE(SkyRaster::pixels(-3, 10, sunset()).empty());
    EXPECT_TRUE(SkyRaster::disc(0, 10).empty());

    const auto single = SkyRaster::pixels(1, 1, sunset());
    ASSERT_EQ(single.size(), 4u);
    EXPECT_EQ(single[3], 255);
    EXPECT_EQ(SkyRaster::pixels(7, 5, sunset()).size(), 7u * 5 * 4);
}

TEST(SkyRaster, SameBytesWhateverTheWorkers) {
    // The 1100-pixel picture of the view, with clouds, and a short one with fewer rows than the
    // eight bands.
    for (const auto& [width, height] : {std::pair{1100, 688}, std::pair{37, 5}}) {
        const auto reference = SkyRaster::pixels(width, height, sunset(), 1);
        for (const int workers : {2, 5, 8})
            EXPECT_EQ(SkyRaster::pixels(width, height, sunset(), workers), reference)
                << width << " x " << height << " on " << workers << " workers";
        for (std::size_t i = 3; i < reference.size(); i += 4)
            ASSERT_EQ(reference[i], 255);
    }
}

// Every byte of a picture is its point's colour, rounded down or up by the dither.
void expectPixelsMatchColors(const Picture& picture, const SkyScene& scene, const char* what) {
    int mismatches = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const double u = (x + 0.5) / picture.width, v = 1 - (y + 0.5) / picture.height;
            const SkyColor color = SkyRaster::color(u, v, scene);
            const double channels[3] = {color.red, color.green, color.blue};
            for (int c = 0; c < 3; ++c) {
                const double exact = channels[c] * 255;
                const int byte = picture.at(x, y)[c];
                if (byte < std::floor(exact - 1e-3) || byte > std::floor(exact + 1e-3) + 1)
                    ++mismatches;
            }
        }
    EXPECT_EQ(mismatches, 0) << what;
}

TEST(SkyRaster, PixelsAreTheColorModelWithDither) {
    const SkyScene clear = sunset(0);
    expectPixelsMatchColors(render(64, 40, clear), clear, "clear sky at sunset");

    // With clouds: at 256 x 160 the picture and the single-point colour read the same field, and
    // a drift of a quarter is a shift by 64 whole columns.
    SkyScene cloudy = {.sunElevation = 20,
                       .sunX = 0.3,
                       .sunY = 0.4,
                       .aspect = 1.6,
                       .cloudCover = 0.8,
                       .cloudDrift = 0.25,
                       .seed = 5};
    expectPixelsMatchColors(render(256, 160, cloudy), cloudy, "cloudy day");
    cloudy.cloudDrift = 1.25; // whole turns do not count
    expectPixelsMatchColors(render(256, 160, cloudy), cloudy, "cloudy day, drift past one");
}

TEST(SkyRaster, CloudsOnlyWhereTheyCanShow) {
    // No clouds: the seed, which only picks the cloud pattern, changes nothing. Likewise with the
    // sun far below the horizon, where clouds fade out.
    EXPECT_EQ(SkyRaster::pixels(120, 80, sunset(0, 1)), SkyRaster::pixels(120, 80, sunset(0, 2)));
    SkyScene night = sunset(1, 1);
    night.sunElevation = -11.5;
    SkyScene otherNight = night;
    otherNight.seed = 2;
    EXPECT_EQ(SkyRaster::pixels(120, 80, night), SkyRaster::pixels(120, 80, otherNight));
    EXPECT_NE(SkyRaster::pixels(120, 80, sunset(0.6, 1)),
              SkyRaster::pixels(120, 80, sunset(0.6, 2)));

    // Clouds never reach the top 8 % or the lowest 3 % of the picture.
    const int width = 200, height = 100;
    const auto clear = render(width, height, sunset(0));
    const auto cloudy = render(width, height, sunset(1));
    const std::size_t rowBytes = width * 4;
    int cloudyRows = 0;
    for (int y = 0; y < height; ++y) {
        const double v = 1 - (y + 0.5) / height;
        const bool same = std::memcmp(clear.at(0, y), cloudy.at(0, y), rowBytes) == 0;
        if (v >= 0.92 || v <= 0.03) {
            EXPECT_TRUE(same) << "row " << y;
        }
        cloudyRows += !same;
    }
    EXPECT_GT(cloudyRows, height / 2);
}

TEST(SkyRaster, EncodeCurve) {
    EXPECT_EQ(SkyRaster::encoded(0), 0);
    EXPECT_EQ(SkyRaster::encoded(-1), 0);
    EXPECT_EQ(SkyRaster::encoded(std::nanf("")), 0);
    // From 4.0 up everything encodes alike, 99 % of the way to the last entry, below white.
    const float top = SkyRaster::encoded(4);
    EXPECT_EQ(SkyRaster::encoded(5), top);
    EXPECT_EQ(SkyRaster::encoded(1e9f), top);
    EXPECT_GT(top, SkyRaster::encoded(4095.0f / 1024));
    EXPECT_LT(top, 255);
    EXPECT_GT(top, 254);
    // sRGB below the shoulder: linear 0.2 is about 124.
    EXPECT_NEAR(SkyRaster::encoded(0.2f), (1.055 * std::pow(0.2, 1 / 2.4) - 0.055) * 255, 0.05);
    float previous = -1;
    for (float x = 0; x <= 4.5f; x += 1.0f / 512) {
        const float value = SkyRaster::encoded(x);
        ASSERT_GE(value, previous) << x;
        previous = value;
    }
}

TEST(SkyRaster, SunDisc) {
    // One pixel: the disc's centre, fully covered.
    const auto dot = SkyRaster::disc(1, 30);
    ASSERT_EQ(dot.size(), 4u);
    EXPECT_EQ(dot[3], 255);
    EXPECT_GT(dot[0], 250);

    for (const double elevation : {-2.0, 4.0, 40.0}) {
        const int n = 64;
        const auto image = SkyRaster::disc(n, elevation);
        ASSERT_EQ(image.size(), static_cast<std::size_t>(n * n * 4));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const auto* p = image.data() + (static_cast<std::size_t>(i) * n + j) * 4;
                const double x = (j + 0.5 - n / 2.0) / (n / 2.0) * 2;
                const double y = (i + 0.5 - n / 2.0) / (n / 2.0) * 2;
                const double r = std::sqrt(x * x + y * y);
                if (r >= 2.0001) {
                    ASSERT_EQ(p[0] | p[1] | p[2] | p[3], 0) << i << "," << j;
                    continue;
                }
                // Premultiplied: no colour above its coverage.
                ASSERT_LE(p[0], p[3]);
                ASSERT_LE(p[1], p[3]);
                ASSERT_LE(p[2], p[3]);
                if (r < 0.8) {
                    ASSERT_EQ(p[3], 255) << "inside the body";
                }
            }
        // Near the horizon the lower edge is redder than the upper one.
        const auto* upper = image.data() + (static_cast<std::size_t>(n / 4 + 2) * n + n / 2) * 4;
        const auto* lower =
            image.data() + (static_cast<std::size_t>(3 * n / 4 - 3) * n + n / 2) * 4;
        if (elevation < 12) {
            EXPECT_GT(upper[2], lower[2]) << elevation;
        }
    }
}

TEST(CloudField, TilesSeamlesslyAcrossTheEdges) {
    const CloudField field(512, 64, 77);
    ASSERT_EQ(field.values().size(), 512u * 64);
    const auto value = [&](int row, int column) { return field.values()[row * 512 + column]; };
    float interior = 0, seam = 0, total = 0;
    for (int row = 0; row < 64; ++row) {
        for (int column = 0; column + 1 < 512; ++column) {
            interior = std::max(interior, std::abs(value(row, column + 1) - value(row, column)));
            total += value(row, column);
        }
        seam = std::max(seam, std::abs(value(row, 0) - value(row, 511)));
    }
    EXPECT_GT(total, 0) << "an empty field would tile trivially";
    EXPECT_LE(seam, interior);

    // Thickness of the nearest sample, with u wrapping around and v clamped.
    EXPECT_EQ(field.thickness(0.5 / 512, 1 - 10.5 / 64), value(10, 0));
    EXPECT_EQ(field.thickness(1 + 0.5 / 512, 1 - 10.5 / 64), value(10, 0));
    EXPECT_EQ(field.thickness(-0.5 / 512, 1 - 10.5 / 64), value(10, 511));
    EXPECT_EQ(field.thickness(0.25, 1.5), value(0, 128));
    EXPECT_EQ(field.thickness(0.25, -2), value(63, 128));

    // The same size and seed always give the same field, whatever the workers.
    const CloudField again(512, 64, 77, 1);
    EXPECT_TRUE(std::equal(field.values().begin(), field.values().end(), again.values().begin()));
}

TEST(CloudField, CacheHoldsNineFields) {
    // Fields are held by the cache alone here, so a field dropped from it is destroyed. Fresh
    // keys (a size no other test uses) until the cache empties, then nine more.
    std::uint64_t seed = 1000;
    const auto fresh = [&seed] { return std::weak_ptr(CloudField::shared(9, 3, seed++)); };
    const auto first = fresh();
    std::weak_ptr<const CloudField> latest;
    for (int attempt = 0; attempt < 20 && !first.expired(); ++attempt)
        latest = fresh();
    ASSERT_TRUE(first.expired());

    // The cache now holds the latest field alone; eight more make nine, all kept.
    std::vector<std::weak_ptr<const CloudField>> held = {latest};
    for (int i = 0; i < 8; ++i)
        held.push_back(fresh());
    for (const auto& field : held)
        ASSERT_FALSE(field.expired());
    // Asking for a cached key again gives the cached field and builds nothing.
    EXPECT_EQ(CloudField::shared(9, 3, seed - 1), held.back().lock());

    // A tenth key empties the cache and is then stored alone.
    const auto tenth = CloudField::shared(9, 3, seed);
    for (const auto& field : held)
        EXPECT_TRUE(field.expired());
    EXPECT_EQ(CloudField::shared(9, 3, seed), tenth);
}

TEST(SkyRaster, FourMomentsOfADay) {
    // Berlin at the March equinox: night, sunrise, noon and dusk, written out as the view's
    // 1100-pixel pictures with clouds.
    const double latitude = 52.52, longitude = 13.405;
    const auto times = Solar::times(utc(2024, 3, 20, 12), latitude, longitude);
    ASSERT_TRUE(times);
    struct Moment {
        const char* name;
        double date;
    };
    const Moment moments[] = {
        {"night", times->solarNoon + 12 * 3600},
        {"sunrise", times->sunrise},
        {"noon", times->solarNoon},
        {"dusk", times->sunset + 45 * 60},
    };
    const int width = 1100, height = 688;
    tessaly::testing::TemporaryDirectory folder;
    std::vector<Picture> pictures;
    for (const Moment& moment : moments) {
        const SkyScene scene = sceneAt(moment.date, latitude, longitude, 1.6, 0.6, 2024);
        pictures.push_back(render(width, height, scene));
        platform::Bitmap bitmap(
            width, height,
            {.layout = platform::PixelLayout::rgba, .alphaMode = platform::AlphaMode::straight});
        std::memcpy(bitmap.bytes().data(), pictures.back().bytes.data(),
                    pictures.back().bytes.size());
        const auto path = folder / (std::string(moment.name) + ".png");
        platform::writeImageFile(path, bitmap, platform::ImageFormat::png);
        EXPECT_GT(std::filesystem::file_size(path), 1000u) << moment.name;
    }
    const Picture& night = pictures[0];
    const Picture& sunrise = pictures[1];
    const Picture& noon = pictures[2];
    const Picture& dusk = pictures[3];
    const auto brightness = [&](const Picture& p) {
        return (p.mean(0, 0, 0, width, height) + p.mean(1, 0, 0, width, height) +
                p.mean(2, 0, 0, width, height)) /
               3;
    };

    // Night: dark all over, no channel above a dim glow at the horizon.
    EXPECT_LT(brightness(night), 25);
    for (int y = 0; y < height; y += 37)
        for (int x = 0; x < width; x += 41)
            ASSERT_LT(night.at(x, y)[0], 45) << x << "," << y;

    // Noon: bright, and the upper sky blue.
    EXPECT_GT(brightness(noon), 130);
    EXPECT_GT(noon.mean(2, 0, 0, width, height / 10), noon.mean(0, 0, 0, width, height / 10) + 60);

    // Sunrise: the sun low on the left, warm light around it; cooler high up.
    const auto point = SkyPalette::sunPoint(Solar::position(times->sunrise, latitude, longitude));
    EXPECT_LT(point.x, 0.5);
    const int sunColumn = static_cast<int>(point.x * width);
    const int sunRow = std::clamp(static_cast<int>((1 - point.y) * height), 0, height - 1);
    const auto* sun = sunrise.at(sunColumn, sunRow);
    EXPECT_GT(sun[0], 220);
    EXPECT_GT(sun[0], sun[2] + 40);
    EXPECT_GT(sunrise.mean(2, 0, 0, width, height / 10), sunrise.mean(0, 0, 0, width, height / 10));

    // Dusk: between night and noon, with no sun.
    EXPECT_GT(brightness(dusk), brightness(night) + 5);
    EXPECT_LT(brightness(dusk), brightness(noon) - 40);
    EXPECT_GT(dusk.mean(2, 0, 0, width, height / 10), dusk.mean(0, 0, 0, width, height / 10));
}

} // namespace
} // namespace tessaly
