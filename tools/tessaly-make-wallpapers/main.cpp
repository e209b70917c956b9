// Paints the built-in wallpapers of the gallery and writes their catalogue: skies at four times
// of day drawn from the sky's own palette, four drawn scenes (a desk at 2 AM, vending machines on
// a night street, a train in golden light, a floating island) and a looping video of rain over
// a night city, each with a thumbnail, and "catalog.json" with sizes and SHA-256 digests (the same
// shape a wallpaper server serves). Deterministic. Usage: tessaly-make-wallpapers <resource
// folder>; writes <resource folder>/Wallpapers.

#include "Platform/Foundation/Hashing.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/Color.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Graphics/Path.hpp"
#include "TessalyEngine/Sky/SkyPalette.hpp"
#include "VideoEncoder.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace tessaly::platform;
namespace fs = std::filesystem;

namespace {

// Size of the still pictures in pixels. The scenes mix fractions of W and H with plain pixel
// lengths, so a new size changes their proportions as well as their scale.
constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr double W = kWidth;
constexpr double H = kHeight;

// A xorshift generator: equal seeds give equal sequences, which keeps the pictures repeatable. A
// state of zero would stay zero for good, and the + 1 keeps seed 0 away from it. Adding or
// removing a draw shifts the values that later draws from the same generator get.
struct Random {
    std::uint64_t state;
    explicit Random(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    double unit() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The top 53 bits fill a double's precision exactly, giving a value from 0 up to but not
        // including 1.
        return double(state >> 11) * 0x1.0p-53;
    }
    double range(double a, double b) { return a + (b - a) * unit(); }
};

Color rgb(double r, double g, double b, double a = 1) { return Color::rgb(float(r), float(g), float(b), float(a)); }
// A bright colour of that hue (0...1 around the wheel).
Color hue(double h) {
    // The cosine keeps a channel between 0.15 and 0.95, and the offsets set the three a third of a
    // turn apart. For h = 0 red gets 0.95 while green and blue get 0.35, a soft red.
    const auto channel = [&](double offset) { return 0.55 + 0.4 * std::cos(2 * M_PI * (h + offset)); };
    return rgb(channel(0), channel(1.0 / 3), channel(2.0 / 3));
}

Color sky(const tessaly::SkyColor& c) { return rgb(c.red, c.green, c.blue); }

// Only the alpha changes between the two stops, so the light keeps its hue while it fades. The
// ellipse and the gradient share one radius, which brings the glow to fully clear right at its rim
// and leaves no visible edge.
void glow(Canvas& canvas, Point at, double radius, Color color) {
    auto clear = color;
    clear.a = 0;
    canvas.fillPath(Path::ellipse({at.x - radius, at.y - radius, 2 * radius, 2 * radius}),
                    RadialGradient{at, 0, at, radius, {{0, color}, {1, clear}}});
}

// Scatters stars over the full picture width, from the top down to `bottom`. The strength scales
// only their opacity: at 0 they are invisible, yet the same number of random draws is used up.
void stars(Canvas& canvas, Random& random, int count, double bottom, double strength) {
    for (int i = 0; i < count; ++i) {
        const double r = random.range(0.5, 1.5);
        canvas.fillPath(Path::ellipse({random.range(0, W) - r, random.range(0, bottom) - r, 2 * r, 2 * r}),
                        Color::white(float(random.range(0.2, 0.9) * strength)));
    }
}

Path hills(double base, double amplitude, double seed, double width = W, double height = H) {
    Path path;
    path.moveTo({0, height});
    // Steps of 8 pixels look smooth at these wavelengths. The width of 1280 is a multiple of 8, so
    // the last ridge point lands on the right edge.
    for (int x = 0; x <= int(width); x += 8)
        path.lineTo({double(x), base - amplitude * (0.6 * std::sin(x * 0.004 + seed) + 0.4 * std::sin(x * 0.013 + 2 * seed))});
    path.lineTo({width, height});
    path.closeSubpath();
    return path;
}

// The sky of the live backdrop at one sun elevation: its three colours, stars by their
// visibility, the sun low on the horizon where it shows, and a range of hills.
Bitmap paintSky(double elevation, std::uint64_t seed) {
    Bitmap picture(kWidth, kHeight);
    Canvas canvas(picture);
    const auto look = tessaly::SkyPalette::look(elevation);
    // The horizon colour is reached at 78% of the height, 624 pixels down, about where the ridge
    // of the far hills begins.
    canvas.fillRect({0, 0, W, H}, LinearGradient{{0, 0}, {0, H * 0.78},
                                                 {{0, sky(look.zenith)}, {0.55, sky(look.mid)}, {1, sky(look.horizon)}}});
    Random random(seed);
    stars(canvas, random, 260, H * 0.6, look.starVisibility);
    // Either the sun or a pale disc at the upper left is drawn, never both.
    if (look.sunVisibility > 0.01) {
        const auto sun = tessaly::SkyPalette::sunlight(elevation);
        // A higher sun sits nearer the top: elevation 3 gives 0.65 of the height, 520 pixels. The
        // clamp keeps the disc in the picture, so elevation 40 counts as 35 and lands at about 93
        // pixels.
        const Point at{W * 0.68, H * (0.70 - std::clamp(elevation, -5.0, 35.0) / 60)};
        glow(canvas, at, 260, rgb(sun.red, sun.green, sun.blue, 0.45 * look.sunVisibility));
        canvas.fillPath(Path::ellipse({at.x - 26, at.y - 26, 52, 52}), rgb(sun.red, sun.green, sun.blue, look.sunVisibility));
    } else {
        canvas.fillPath(Path::ellipse({W * 0.22 - 22, H * 0.2 - 22, 44, 44}), rgb(0.95, 0.94, 0.88, 0.9));
    }
    // The hills take a darkened horizon colour, so they follow the time of day without a palette
    // of their own.
    const auto dark = [&](double f) { return rgb(look.horizon.red * f, look.horizon.green * f, look.horizon.blue * f); };
    // The far range comes first, and the nearer, darker one is painted over its foot.
    canvas.fillPath(hills(H * 0.80, 38, 1.7), dark(0.55));
    canvas.fillPath(hills(H * 0.88, 24, 4.2), dark(0.32));
    return picture;
}

// A city skyline of lit windows along `base`.
void skyline(Canvas& canvas, Random& random, double left, double right, double base, double tallest, Color body,
             double lit) {
    // Buildings are set side by side until `right` is passed, so the last one may stick out beyond
    // it; a caller that needs a hard edge has to clip.
    for (double x = left; x < right;) {
        const double w = random.range(40, 110);
        const double h = random.range(tallest * 0.3, tallest);
        // The body is 4 pixels narrower than its slot, which leaves a gap before the next
        // building.
        canvas.fillRect({x, base - h, w - 4, h}, body);
        // Windows sit on a grid of 12 by 14 pixels. Each cell takes one draw to decide whether it
        // is lit, and a lit one takes another for its brightness, so changing `lit` also changes
        // the buildings that follow.
        for (double wy = base - h + 10; wy < base - 8; wy += 14)
            for (double wx = x + 6; wx < x + w - 12; wx += 12)
                if (random.unit() < lit) canvas.fillRect({wx, wy, 5, 7}, rgb(1, 0.82, 0.45, random.range(0.5, 0.95)));
        x += w;
    }
}

// Painted from back to front: the view outside, the window frame, the desk, then the lamp, laptop
// and mug.
Bitmap paintDesk() {
    Bitmap picture(kWidth, kHeight);
    Canvas canvas(picture);
    Random random(11);
    canvas.fillRect({0, 0, W, H}, rgb(0.07, 0.07, 0.10));
    // The window: night city beyond the glass.
    const Rect window{W * 0.18, H * 0.08, W * 0.64, H * 0.52};
    // The clip holds the view inside the pane, since both the stars and the last building can
    // reach past it. It has to be lifted again before the frame and the desk, which lie outside
    // the pane.
    canvas.save();
    canvas.clipToRect(window);
    canvas.fillRect(window, LinearGradient{{0, window.y}, {0, window.y + window.height},
                                           {{0, rgb(0.04, 0.05, 0.14)}, {1, rgb(0.20, 0.14, 0.28)}}});
    // The stars spread over the whole picture width and from the very top, so fewer than 60 may
    // fall inside the pane.
    stars(canvas, random, 60, window.y + window.height * 0.4, 0.7);
    skyline(canvas, random, window.x, window.x + window.width, window.y + window.height, window.height * 0.7,
            rgb(0.06, 0.06, 0.11), 0.28);
    canvas.restore();
    // The stroke straddles the pane's edge, 7 pixels to each side, and covers the cut ends of the
    // skyline.
    canvas.strokePath(Path::rect(window), rgb(0.16, 0.14, 0.14), {.width = 14});
    canvas.fillRect({window.x + window.width / 2 - 5, window.y, 10, window.height}, rgb(0.16, 0.14, 0.14));
    // The desk, the lamp's pool of light, a laptop and a mug.
    canvas.fillRect({0, H * 0.66, W, H * 0.34}, LinearGradient{{0, H * 0.66}, {0, H},
                                                               {{0, rgb(0.30, 0.19, 0.12)}, {1, rgb(0.12, 0.07, 0.05)}}});
    // The pool of light goes down before the lamp, so the arm and shade stand out dark against it.
    glow(canvas, {W * 0.26, H * 0.70}, 420, rgb(1, 0.72, 0.38, 0.42));
    Path lamp;
    lamp.moveTo({W * 0.17, H * 0.70});
    lamp.lineTo({W * 0.21, H * 0.42});
    lamp.lineTo({W * 0.29, H * 0.47});
    canvas.strokePath(lamp, rgb(0.12, 0.11, 0.11), {.width = 8, .cap = LineCap::round});
    Path shade;
    shade.moveTo({W * 0.26, H * 0.44});
    shade.lineTo({W * 0.34, H * 0.49});
    shade.lineTo({W * 0.31, H * 0.56});
    shade.lineTo({W * 0.23, H * 0.51});
    shade.closeSubpath();
    canvas.fillPath(shade, rgb(0.15, 0.13, 0.12));
    // A small, strong glow after the shade, so that the light spills over its lower edge.
    glow(canvas, {W * 0.29, H * 0.55}, 60, rgb(1, 0.9, 0.6, 0.9));
    // The lid ends at 0.50 + 0.19 = 0.69 of the height, exactly where the keyboard bar below
    // begins. Move the two together.
    canvas.fillPath(Path::roundedRect({W * 0.46, H * 0.50, W * 0.26, H * 0.19}, 10), rgb(0.16, 0.17, 0.20));
    canvas.fillPath(Path::roundedRect({W * 0.475, H * 0.52, W * 0.23, H * 0.15}, 6),
                    LinearGradient{{W * 0.47, H * 0.52}, {W * 0.7, H * 0.67}, {{0, rgb(0.25, 0.42, 0.70)}, {1, rgb(0.38, 0.20, 0.55)}}});
    canvas.fillRect({W * 0.43, H * 0.69, W * 0.32, 12}, rgb(0.55, 0.56, 0.60));
    canvas.fillPath(Path::roundedRect({W * 0.80, H * 0.60, 70, 86}, 10), rgb(0.78, 0.36, 0.26));
    // The handle starts 60 pixels into a body 70 wide, so the two overlap and read as one piece.
    canvas.strokePath(Path::ellipse({W * 0.80 + 60, H * 0.62, 36, 44}), rgb(0.78, 0.36, 0.26), {.width = 10});
    return picture;
}

Bitmap paintVendingMachines() {
    Bitmap picture(kWidth, kHeight);
    Canvas canvas(picture);
    Random random(23);
    canvas.fillRect({0, 0, W, H}, LinearGradient{{0, 0}, {0, H}, {{0, rgb(0.03, 0.03, 0.08)}, {1, rgb(0.08, 0.07, 0.12)}}});
    skyline(canvas, random, 0, W, H * 0.55, H * 0.45, rgb(0.05, 0.05, 0.09), 0.12);
    // Wet street that mirrors the light.
    canvas.fillRect({0, H * 0.72, W, H * 0.28}, LinearGradient{{0, H * 0.72}, {0, H}, {{0, rgb(0.10, 0.10, 0.15)}, {1, rgb(0.03, 0.03, 0.05)}}});
    // This strip runs from 0.55 to 0.72 of the height, from the foot of the skyline to the top of
    // the street. The machines end at 0.25 + 0.47 = 0.72 too, so they stand on the street's edge.
    canvas.fillRect({0, H * 0.55, W, H * 0.17}, rgb(0.13, 0.12, 0.16));
    const Color bodies[] = {rgb(0.85, 0.18, 0.22), rgb(0.20, 0.45, 0.85), rgb(0.92, 0.92, 0.95)};
    // The count must match the entries in `bodies`. A machine is 170 wide and the step is 200,
    // which leaves 30 pixels between neighbours.
    for (int i = 0; i < 3; ++i) {
        const double x = W * 0.26 + i * 200;
        // Centred on the machine and painted before its body. The radius reaches over the machine
        // to the left, which is already drawn and so catches some of this light.
        glow(canvas, {x + 85, H * 0.50}, 260, rgb(0.75, 0.85, 1, 0.16));
        canvas.fillPath(Path::roundedRect({x, H * 0.25, 170, H * 0.47}, 8), bodies[i]);
        // The lit panel spans 232 to 440 pixels down. Four rows of goods, 48 apart from 240, end
        // at 420, and five columns end 148 pixels in, before the panel's edge at 156. More rows or
        // columns would run over it.
        canvas.fillRect({x + 14, H * 0.29, 142, H * 0.26}, rgb(0.90, 0.96, 1, 0.95));
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 5; ++col)
                canvas.fillPath(Path::roundedRect({x + 22 + col * 27, H * 0.30 + row * 48, 18, 36}, 4),
                                hue(random.unit()));
        canvas.fillRect({x + 30, H * 0.62, 110, 22}, rgb(0.08, 0.08, 0.10));
        // The reflection on the wet street.
        canvas.fillRect({x + 14, H * 0.74, 142, H * 0.18},
                        LinearGradient{{0, H * 0.74}, {0, H * 0.92}, {{0, rgb(0.8, 0.9, 1, 0.28)}, {1, rgb(0.8, 0.9, 1, 0)}}});
    }
    return picture;
}

Bitmap paintGoldenTrain() {
    Bitmap picture(kWidth, kHeight);
    Canvas canvas(picture);
    Random random(37);
    // Fields in golden light beyond the windows.
    canvas.fillRect({0, 0, W, H}, LinearGradient{{0, 0}, {0, H * 0.6}, {{0, rgb(0.98, 0.78, 0.45)}, {1, rgb(1, 0.55, 0.28)}}});
    glow(canvas, {W * 0.55, H * 0.38}, 300, rgb(1, 0.95, 0.7, 0.8));
    canvas.fillPath(hills(H * 0.50, 22, 2.0), rgb(0.55, 0.36, 0.20));
    canvas.fillPath(hills(H * 0.56, 12, 5.0), rgb(0.42, 0.27, 0.14));
    // The carriage: wall, two windows, seats and sunlit patches on the floor.
    Path wall = Path::rect({0, 0, W, H});
    // The window shapes join the wall's own path, to be cut out of it by the fill below.
    wall.addRoundedRect({W * 0.08, H * 0.14, W * 0.36, H * 0.38}, CornerRadii::all(28));
    wall.addRoundedRect({W * 0.56, H * 0.14, W * 0.36, H * 0.38}, CornerRadii::all(28));
    // Under the even-odd rule a point inside both the wall and a window counts as outside, so the
    // windows become holes that show the landscape. That is why the landscape must be painted
    // first.
    canvas.fillPath(wall, rgb(0.34, 0.20, 0.12), FillRule::evenOdd);
    canvas.fillRect({0, H * 0.60, W, H * 0.40}, rgb(0.22, 0.13, 0.09));
    for (int i = 0; i < 2; ++i) {
        // The seats are 0.48 of the width apart, just as the windows are (0.56 - 0.08), and start
        // 0.02 further in, which centres each under its window.
        const double x = W * (0.10 + i * 0.48);
        canvas.fillPath(Path::roundedRect({x, H * 0.56, W * 0.32, H * 0.26}, 18), rgb(0.55, 0.16, 0.14));
        // The backrest is painted second and overlaps the top of the seat, hiding the seam.
        canvas.fillPath(Path::roundedRect({x + 10, H * 0.44, W * 0.32 - 20, H * 0.16}, 14), rgb(0.62, 0.19, 0.16));
        canvas.fillPath(Path::rect({x + 20, H * 0.86, W * 0.28, H * 0.1}), rgb(1, 0.72, 0.4, 0.25));
    }
    // Laid over everything at the end, so wall and seats take on the warm light as well.
    glow(canvas, {W * 0.5, H * 0.3}, 700, rgb(1, 0.75, 0.4, 0.18));
    (void)random;
    return picture;
}

Bitmap paintFloatingIsland() {
    Bitmap picture(kWidth, kHeight);
    Canvas canvas(picture);
    Random random(41);
    canvas.fillRect({0, 0, W, H}, LinearGradient{{0, 0}, {0, H}, {{0, rgb(0.30, 0.56, 0.92)}, {1, rgb(0.78, 0.89, 0.98)}}});
    for (int i = 0; i < 14; ++i) {
        // Clouds may start 100 pixels left of the picture, so some are cut by that edge. Each is a
        // row of five puffs half a width apart, whose sine offset lifts the middle ones; where
        // they overlap the white grows denser.
        const double x = random.range(-100, W), y = random.range(H * 0.1, H * 0.9), s = random.range(40, 110);
        for (int k = 0; k < 5; ++k)
            canvas.fillPath(Path::ellipse({x + k * s * 0.5, y - std::sin(k * 0.9) * s * 0.3, s, s * 0.55}), Color::white(0.75f));
    }
    // The island: a grassy top over a rocky underside that narrows to a point.
    Path rock;
    // Runs from the left rim down to the tip at 0.95 of the height and back up to the right rim.
    // The two curves meet at the tip.
    rock.moveTo({W * 0.28, H * 0.50});
    rock.cubicTo({W * 0.34, H * 0.78}, {W * 0.46, H * 0.92}, {W * 0.52, H * 0.95});
    rock.cubicTo({W * 0.58, H * 0.88}, {W * 0.70, H * 0.74}, {W * 0.74, H * 0.50});
    rock.closeSubpath();
    canvas.fillPath(rock, LinearGradient{{0, H * 0.5}, {0, H * 0.95}, {{0, rgb(0.45, 0.34, 0.28)}, {1, rgb(0.22, 0.17, 0.16)}}});
    // The ellipse is centred on the rock's flat top at half the height and is slightly wider than
    // it, so it hides that straight edge.
    canvas.fillPath(Path::ellipse({W * 0.27, H * 0.44, W * 0.48, H * 0.12}), rgb(0.36, 0.66, 0.30));
    for (int i = 0; i < 9; ++i) {
        // Here y is the foot of a tree and s its crown's width. With s = 50 the trunk rises 30
        // pixels, and the crown spans 20 to 70 above the foot, covering the trunk's upper end.
        const double x = random.range(W * 0.32, W * 0.68), y = H * 0.47 + random.range(-10, 10), s = random.range(30, 60);
        canvas.fillRect({x - 4, y - s * 0.6, 8, s * 0.6}, rgb(0.35, 0.22, 0.14));
        canvas.fillPath(Path::ellipse({x - s * 0.5, y - s * 1.4, s, s}), rgb(0.18, 0.48, 0.22));
    }
    // A waterfall over the edge.
    canvas.fillRect({W * 0.62, H * 0.52, 14, H * 0.36}, LinearGradient{{0, H * 0.52}, {0, H * 0.88},
                                                                      {{0, Color::white(0.9f)}, {1, Color::white(0)}}});
    return picture;
}

// Rain over a night city, one frame of a loop of `count` frames: every drop falls a whole number
// of screen heights over the loop, so the last frame runs into the first.
Bitmap paintRainFrame(int index, int count, int width, int height) {
    Bitmap picture(width, height);
    Canvas canvas(picture);
    // A fixed seed gives the same skyline and lit windows in each frame, so the city stands still
    // behind the rain.
    Random city(5);
    canvas.fillRect({0, 0, double(width), double(height)},
                    LinearGradient{{0, 0}, {0, double(height)}, {{0, rgb(0.04, 0.05, 0.12)}, {1, rgb(0.16, 0.12, 0.22)}}});
    skyline(canvas, city, 0, width, height * 0.95, height * 0.6, rgb(0.05, 0.05, 0.10), 0.3);
    // The drops also restart from one seed, so drop i gets the same position, speed and opacity in
    // each frame and only t moves it.
    Random drops(9);
    // Runs from 0 up to just below 1. Frame `count` would equal frame 0, so it is not part of the
    // loop.
    const double t = double(index) / count;
    for (int i = 0; i < 220; ++i) {
        const double x = drops.range(0, width + 60);
        // Gives 2, 3 or 4 laps; a fraction here would make the drop jump where the loop restarts.
        const double laps = std::floor(drops.range(2, 5));
        // A lap is the height plus 40, which puts the wrap 20 pixels outside the picture, more
        // than a streak's 18. With height 400, a drop drawn at 100 with 3 laps is halfway through
        // at 100 + 660 = 760, which wraps to 320 and gives y = 300.
        const double y = std::fmod(drops.range(0, height) + t * laps * (height + 40), height + 40) - 20;
        Path streak;
        streak.moveTo({x, y});
        streak.lineTo({x - 6, y + 18});
        canvas.strokePath(streak, rgb(0.75, 0.82, 1, drops.range(0.25, 0.6)), {.width = 1.2});
    }
    return picture;
}

// One entry of the catalogue. `file` is relative to the Wallpapers folder, and `id` also names the
// thumbnail. Items are filled by position, so swapping two string fields would still compile but
// mix up their values.
struct Item {
    std::string id, file, title, collection, light;
    std::vector<std::string> presets;
};

void writeThumbnail(const fs::path& folder, const std::string& id, const Bitmap& picture) {
    const int width = 480;
    // Keeps the proportions in whole numbers, so the multiplication must come first: 800 * 480 /
    // 1280 is 300, while 800 / 1280 would already be 0.
    const int height = picture.height() * width / picture.width();
    Bitmap small(width, height);
    Canvas canvas(small);
    canvas.drawBitmap(picture, {0, 0, double(width), double(height)});
    // The "thumbs" folder must exist by now; main creates it. The catalogue spells out this same
    // path again, so change both together.
    writeImageFile(folder / "thumbs" / (id + ".jpg"), small, ImageFormat::jpeg, {.quality = 0.8});
}

} // namespace

// Writes the pictures and the video first and the catalogue last, because its sizes and digests
// are read back from the finished files. A failure on the way leaves the files written so far but
// no new catalogue. Exit codes are 2 for wrong usage, 1 for a failure and 0 for success.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tessaly-make-wallpapers <resource folder>\n");
        return 2;
    }
    try {
        const fs::path folder = fs::path(argv[1]) / "Wallpapers";
        fs::create_directories(folder / "thumbs");
        std::vector<Item> items;
        // Saves a picture with its thumbnail and then records it. The item is moved into the list
        // last, since its file name and id are needed before that; the order of calls becomes the
        // order in the catalogue.
        const auto picture = [&](Item item, const Bitmap& bitmap) {
            writeImageFile(folder / item.file, bitmap, ImageFormat::jpeg, {.quality = 0.8});
            writeThumbnail(folder, item.id, bitmap);
            items.push_back(std::move(item));
        };
        picture({"desk-2am", "desk-2am.jpg", "2 AM Desk", "night-city", "night", {"rainy-window distant-thunder"}}, paintDesk());
        picture({"vending-machines", "vending-machines.jpg", "Vending Machines", "night-city", "night",
                 {"thunderstorm", "summer-night"}},
                paintVendingMachines());
        picture({"golden-train", "golden-train.jpg", "Golden Train", "golden-hour", "goldenHour", {"morning-drizzle"}},
                paintGoldenTrain());
        picture({"floating-island", "floating-island.jpg", "Floating Island", "skies", "day", {"summer-downpour"}},
                paintFloatingIsland());
        // The arguments are the sun's elevation and a seed; a different seed gives each sky its
        // own stars.
        picture({"sky-dawn", "sky-dawn.jpg", "Sky at Dawn", "skies", "goldenHour", {"first-snow"}}, paintSky(3, 1));
        picture({"sky-day", "sky-day.jpg", "Sky at Noon", "skies", "day", {"snow-day"}}, paintSky(40, 2));
        picture({"sky-dusk", "sky-dusk.jpg", "Sky at Dusk", "skies", "dusk", {"firefly-meadow fireflies-in-the-rain"}},
                paintSky(-7, 3));
        picture({"sky-night", "sky-night.jpg", "Sky at Night", "skies", "night", {"summer-night blizzard"}},
                paintSky(-30, 4));

        // 72 frames at 24 per second make a loop of 3 seconds. Both sides must stay even for the
        // encoder's 4:2:0 pictures.
        constexpr int kVideoWidth = 640, kVideoHeight = 400, kFrames = 72, kRate = 24;
        encodeVideo(folder / "night-rain.mp4", kVideoWidth, kVideoHeight, kFrames, kRate,
                    [](int index) { return paintRainFrame(index, kFrames, kVideoWidth, kVideoHeight); });
        // The loop's first frame is painted again to serve as the thumbnail.
        writeThumbnail(folder, "night-rain", paintRainFrame(0, kFrames, kVideoWidth, kVideoHeight));
        // Added directly, because the `picture` helper would write a JPEG over the video's file
        // name.
        items.push_back({"night-rain", "night-rain.mp4", "Night Rain", "night-city", "night", {"rainy-window", "thunderstorm"}});

        // The ordered variant keeps keys as inserted instead of sorting them, so the entries below
        // set the layout of the file.
        nlohmann::ordered_json catalog;
        catalog["collections"] = {
            {{"id", "night-city"}, {"title", "Night City"}, {"blurb", "Streets, rooms and rain after dark."}},
            {{"id", "golden-hour"}, {"title", "Golden Hour"}, {"blurb", "Warm light low over everything."}},
            {{"id", "skies"}, {"title", "Skies"}, {"blurb", "Open skies at every time of day."}}};
        catalog["wallpapers"] = nlohmann::ordered_json::array();
        for (const auto& item : items) {
            const auto path = folder / item.file;
            // A braced list of pairs that each start with a string becomes a JSON object. The
            // video's size and digest are final here, since encodeVideo closes its file before it
            // returns.
            catalog["wallpapers"].push_back({{"id", item.id},
                                             {"file", item.file},
                                             {"title", item.title},
                                             {"collection", item.collection},
                                             {"light", item.light},
                                             {"presets", item.presets},
                                             {"thumb", "thumbs/" + item.id + ".jpg"},
                                             {"size", std::int64_t(fs::file_size(path))},
                                             {"sha256", Hashing::sha256HexOfFile(path)}});
        }
        // The temporary stream is flushed and closed at the end of this statement.
        std::ofstream(folder / "catalog.json") << catalog.dump(2) << '\n';
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tessaly-make-wallpapers: %s\n", error.what());
        return 1;
    }
    return 0;
}
