/*
 * Runs the weather engine off screen in fixed steps and saves chosen moments as pictures. Each
 * group function builds its own WeatherScene, steps it to the moment to show, gathers sprites and
 * passes them to a Painter, which draws them, writes the picture and appends its path. One
 * SpriteRenderer serves all the groups, so the refraction picture has to take its backdrop off
 * again. render() calls the groups in the order in which names() lists their files, so the two
 * must be changed together.
 */
#include "TessalyApp/Snapshots/SceneSnapshot.hpp"

#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "TessalyApp/Snapshots/SettingsSnapshot.hpp"
#include "TessalyEngine/Core/SpriteShape.hpp"
#include "TessalyEngine/Core/SurfaceBuilder.hpp"
#include "TessalyEngine/Core/WeatherScene.hpp"
#include "TessalyEngine/Effects/GlassDropsEffect.hpp"
#include "TessalyEngine/Effects/LightningEffect.hpp"
#include "TessalyEngine/Effects/RainEffect.hpp"
#include "TessalyEngine/Effects/RainKind.hpp"
#include "TessalyEngine/Effects/SnowEffect.hpp"
#include "TessalyEngine/Effects/Snowballs.hpp"
#include "TessalyEngine/Effects/StrikeKind.hpp"
#include "TessalyEngine/Overlay/SpriteRenderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace tessaly::SceneSnapshot {

namespace {

// Scene coordinates, with y growing downwards. At kScale 2 a frame of 1200 x 720 becomes 2400 x
// 1440 pixels.
constexpr Float2 kSize{1200, 720};
constexpr float kScale = 2;
constexpr float kStep = 1.0f / 60;
// For the long snow runs: 150 s takes about 4500 steps at this size instead of 9000 at kStep.
constexpr float kSlowStep = 1.0f / 30;
// Drawing and exposed() must use the same colour, because exposed() measures the weather as the
// difference from it.
constexpr platform::ClearColor kBackground{.red = 0.05, .green = 0.06, .blue = 0.14, .alpha = 1};
// The exposure of the stills of faint weather: the drizzle and the drops on glass.
constexpr float kFaintExposure = 3;
constexpr Float4 kDockColor{0.55f, 0.58f, 0.70f, 0.45f};
// Paired by index with the stage times in snowFrames and used again by names(), so the two arrays
// need the same length and order.
constexpr std::array<const char*, 3> kSnowStages = {"early", "mid", "heavy"};

// The sample window top and Dock top most pictures land weather on.
Surface windowTop(float shift = 0) { return Surface(256, 160 + shift, 600 + shift, 230, Surface::Kind::window, 14); }
// Spans x 330 to 870 at y 650, the top edge of the 540 wide Dock rectangle in snowFrames.
Surface dockTop() { return Surface(SurfaceBuilder::dockID, 330, 870, 650, Surface::Kind::dock, 16); }

// Takes half the width and half the height: centre (600, 681) with halves (270, 31) covers x 330
// to 870 and y 650 to 712.
Sprite box(Float2 center, Float2 halfSize, Float4 color) {
    return Sprite(center, halfSize, {0, 1}, SpriteShape::box, 0, color);
}

// Steps while the elapsed time, summed in single precision, is below `limit`.
void stepUntil(WeatherScene& scene, float& elapsed, float limit, float dt) {
    // `elapsed` belongs to the caller, so a later call with a higher limit continues the same run.
    // The test comes before the step, so the run ends at the limit or less than one step past it.
    while (elapsed < limit) {
        scene.step(dt);
        elapsed += dt;
    }
}

// Runs an exact number of steps, with no summed time to round: 1200 steps of 1/60 s are 20 s.
void steps(WeatherScene& scene, int count, float dt = kStep) {
    for (int i = 0; i < count; ++i) scene.step(dt);
}

// `before` stays in front of the scene's sprites in the list, which is how a backdrop ends up
// underneath the weather.
std::vector<Sprite> collected(const WeatherScene& scene, std::vector<Sprite> before = {}) {
    std::vector<Sprite> sprites;
    scene.collectSprites(sprites);
    before.insert(before.end(), sprites.begin(), sprites.end());
    return before;
}

// A still's exposure: what the weather adds to the background, times `gain`. Faint weather (a
// drizzle, drops on glass) shows in a still as it does on a screen of moving pictures, where the
// eye follows it; the weather itself is drawn as it always is.
platform::Bitmap exposed(platform::Bitmap picture, float gain) {
    // Works on one channel. Red has a background of 0.05 * 255 = 12.75, so a value of 33 at gain 3
    // becomes 12.75 + 20.25 * 3 = 73.5, stored as 73, while a pixel close to the background hardly
    // moves.
    const auto lift = [gain](std::uint8_t value, double background) {
        const double base = background * 255;
        // The clamp has to come before the cast to a byte: a red value of 200 at gain 3 gives
        // 574.5, and 0 gives -25.5, neither of which fits.
        return std::uint8_t(std::clamp(base + (value - base) * gain, 0.0, 255.0));
    };
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const auto p = picture.pixel(x, y);
            // Alpha is copied as it is; the gain applies to the three colours.
            picture.setPixel(x, y, {lift(p.r, kBackground.red), lift(p.g, kBackground.green), lift(p.b, kBackground.blue), p.a});
        }
    return picture;
}

// Shared by the group functions. It holds references, so the renderer, the folder name and the
// path list must outlive it.
struct Painter {
    SpriteRenderer& renderer;
    const std::string& folder;
    std::vector<std::string>& paths;

    // Gives an empty optional when the renderer could not draw; write() or the caller turns that
    // into renderFailed.
    std::optional<platform::Bitmap> draw(const std::vector<Sprite>& sprites) const {
        return renderer.renderImage(sprites, kSize, kScale, kBackground);
    }
    void write(const std::optional<platform::Bitmap>& picture, const std::string& name, float exposure = 1) const {
        // The second call uses the default exposure of 1 and so falls through to the writing
        // below. A missing picture skips this line and reaches the throw.
        if (picture && exposure != 1) return write(exposed(*picture, exposure), name);
        const std::string path = folder + "/" + name;
        if (!picture) throw SettingsSnapshot::SnapshotError::renderFailed(path);
        // Paths are appended as pictures are written, so the list keeps the drawing order.
        paths.push_back(SettingsSnapshot::writePicture(*picture, path));
    }
    void write(const std::vector<Sprite>& sprites, const std::string& name, float exposure = 1) const {
        write(draw(sprites), name, exposure);
    }
};

// The left half of a drawn frame: the glass drops' side.
platform::Bitmap leftHalf(const platform::Bitmap& frame) {
    // A 2400 x 1440 frame gives a half of 1200 x 1440 in the same pixel format.
    platform::Bitmap half(frame.width() / 2, frame.height(), frame.format());
    // Copied row by row because the two bitmaps have rows of different lengths. The factor 4
    // relies on four bytes per pixel.
    for (int y = 0; y < frame.height(); ++y)
        std::memcpy(half.row(y).data(), frame.row(y).data(), std::size_t(half.width()) * 4);
    return half;
}

// Four frames in a 2 x 2 grid, 8 pixels apart on grey.
platform::Bitmap grid(const std::vector<platform::Bitmap>& frames) {
    // Needs at least four frames, all with the size and format of the first. Frames of 1200 x 1440
    // give a sheet of 2 * 1200 + 8 = 2408 by 2 * 1440 + 8 = 2888.
    const int w = frames[0].width(), h = frames[0].height(), gap = 8;
    platform::Bitmap sheet(2 * w + gap, 2 * h + gap, frames[0].format());
    sheet.fill({77, 77, 77, 255});
    // Reading order: the first two frames on top, the next two below. With frames 1200 wide the
    // second starts at x 1208.
    const int origins[4][2] = {{0, 0}, {w + gap, 0}, {0, h + gap}, {w + gap, h + gap}};
    for (std::size_t i = 0; i < 4; ++i)
        for (int y = 0; y < h; ++y)
            std::memcpy(sheet.row(origins[i][1] + y).data() + std::size_t(origins[i][0]) * 4, frames[i].row(y).data(),
                        std::size_t(w) * 4);
    return sheet;
}

// A fresh scene with the same seed and surfaces for each kind, so the pictures differ by the kind
// of rain and not by what was drawn before.
void rainGroup(const Painter& painter) {
    for (const auto kind : allRainKinds) {
        WeatherScene scene(kSize, 4);
        scene.setSurfaces({windowTop(), dockTop()});
        scene.rain().setKind(kind);
        scene.rain().setTargetIntensity(0.8f);
        float elapsed = 0;
        stepUntil(scene, elapsed, 3, kStep);
        // The drizzle alone is exposed; at 1 the other kinds are written as drawn.
        painter.write(collected(scene), "scene-rain-" + std::string(rawValue(kind)) + ".png",
                      kind == RainKind::drizzle ? kFaintExposure : 1);
    }
}

void lightningGroup(const Painter& painter) {
    for (const auto kind : allStrikeKinds) {
        WeatherScene scene(kSize, 11);
        scene.setSurfaces({windowTop(), dockTop()});
        scene.rain().setKind(RainKind::storm);
        scene.rain().setTargetIntensity(0.7f);
        scene.lightning().setLevel(LightningLevel::high);
        float elapsed = 0;
        // The storm runs for 1.2 s first, so rain is already falling when the strike begins.
        stepUntil(scene, elapsed, 1.2f, kStep);
        // The strike is started by hand, so its kind and its age in the picture are known.
        scene.lightning().begin(kind, scene.context());
        // How long after its start a strike is caught: a sheet after 8 steps (0.13 s), a double
        // after 14 (0.23 s) and the others after 2 (0.03 s).
        steps(scene, kind == StrikeKind::sheet ? 8 : kind == StrikeKind::double_ ? 14 : 2);
        painter.write(collected(scene), "scene-lightning-" + std::string(rawValue(kind)) + ".png");
    }
}

void glassSequences(const Painter& painter) {
    for (const auto kind : allRainKinds) {
        WeatherScene scene(kSize, 9);
        scene.rain().setKind(kind);
        scene.rain().setTargetIntensity(0.7f);
        scene.glass().setTargetIntensity(1);
        // 20 s of rain on the glass before the first frame.
        steps(scene, 1200);
        std::vector<platform::Bitmap> frames;
        const std::string name = "scene-glass-" + std::string(rawValue(kind)) + ".png";
        for (int frame = 0; frame < 4; ++frame) {
            // Frames are 48 steps, or 0.8 s, apart: 20, 20.8, 21.6 and 22.4 s into the run.
            if (frame > 0) steps(scene, 48);
            std::vector<Sprite> sprites;
            const WeatherContext context = scene.context();
            // Asks the glass effect alone for its front layer, so the falling rain of the same
            // scene stays out of the picture.
            scene.glass().emit(RenderLayer::front, context, sprites);
            const auto picture = painter.draw(sprites);
            // Has to be checked here, because leftHalf below reads the picture before
            // Painter::write could report it missing.
            if (!picture) throw SettingsSnapshot::SnapshotError::renderFailed(painter.folder + "/" + name);
            // Cropped first, so the exposure works through half as many pixels.
            frames.push_back(exposed(leftHalf(*picture), kFaintExposure));
        }
        painter.write(grid(frames), name);
    }
}

void snowFrames(const Painter& painter) {
    // Listed front to back: the backdrop below reads the list from its end, so the 1200 wide
    // window is painted first and the 500 wide one last.
    const std::vector<SurfaceBuilder::Window> windows = {
        {3, {470, 330, 500, 260}}, {2, {110, 190, 560, 300}}, {1, {0, 34, 1200, 560}}};
    const ScreenRect dock{330, 650, 540, 62};
    auto surfaces = SurfaceBuilder::windowTops(windows, kSize, 8, 14);
    // dockTop may return nothing; the scene then goes without a Dock surface.
    if (const auto top = SurfaceBuilder::dockTop(dock, kSize, 12, 16)) surfaces.push_back(*top);
    std::vector<ScreenRect> rects;
    for (const auto& window : windows) rects.push_back(window.rect);
    surfaces.push_back(SurfaceBuilder::ground(kSize, rects, dock, 30));

    // The sample desktop drawn under the weather: windows back to front, then the Dock.
    std::vector<Sprite> backdrop;
    // Indexed by painting order, so the rearmost window is the darkest at 0.2 and the front one
    // the lightest at 0.38.
    const float greys[] = {0.2f, 0.3f, 0.38f};
    for (int i = 0; i < 3; ++i) {
        const auto& r = windows[std::size_t(2 - i)].rect;
        const float g = greys[i];
        // Turns a corner and size into a centre and halves: {470, 330, 500, 260} becomes (720,
        // 460) with (250, 130).
        backdrop.push_back(box({r.x + r.width / 2, r.y + r.height / 2}, {r.width / 2, r.height / 2}, {g, g, g + 0.04f, 1}));
        // A lighter strip 24 high along the window's top, added after its window so that it lies
        // over it.
        backdrop.push_back(box({r.x + r.width / 2, r.y + 12}, {r.width / 2, 12}, {g + 0.08f, g + 0.08f, g + 0.1f, 1}));
    }
    backdrop.push_back(box({600, 681}, {270, 31}, kDockColor));

    WeatherScene scene(kSize, 31);
    scene.setSurfaces(surfaces);
    scene.snow().setTargetIntensity(1);
    scene.snow().setSnowmanEnabled(true);
    scene.context().wind.strength = 0.25f;
    float elapsed = 0;
    // Times since the start, not lengths: the same scene runs 15 s, then 45 more, then 90 more, so
    // the snow of one stage carries into the next. They must rise.
    const float stages[] = {15, 60, 150};
    for (std::size_t i = 0; i < kSnowStages.size(); ++i) {
        stepUntil(scene, elapsed, stages[i], kSlowStep);
        // The backdrop is passed as a copy, so each stage starts again from the bare desktop.
        painter.write(collected(scene, backdrop), "scene-snow-" + std::string(kSnowStages[i]) + ".png");
    }
}

// The sample desktop that refracting drops show: a dusk gradient, a light window with a title bar
// and lines of text, and a Dock: a frosted shelf holding rounded app icons, a dot under the
// running ones.
platform::Bitmap sampleDesktop() {
    using platform::Color;
    using platform::Path;
    platform::Bitmap picture(int(kSize.x * kScale), int(kSize.y * kScale));
    platform::Canvas canvas(picture);
    // From here on the drawing uses scene coordinates, although the bitmap has twice as many
    // pixels each way.
    canvas.scale(kScale, kScale);
    canvas.fillRect({0, 0, kSize.x, kSize.y},
                    platform::LinearGradient{.start = {0, 0},
                                             .end = {0, kSize.y},
                                             .stops = {{0, Color::rgb8(0x0B, 0x10, 0x26)},
                                                       {0.55, Color::rgb8(0x2A, 0x2A, 0x5C)},
                                                       {0.85, Color::rgb8(0x7A, 0x4A, 0x78)},
                                                       {1, Color::rgb8(0xD9, 0x82, 0x5A)}}});
    const platform::Rect window{160, 180, 460, 300};
    canvas.fillPath(Path::roundedRect(window, 10), Color::rgb(0.95f, 0.95f, 0.95f));
    canvas.fillPath(Path::roundedRect({window.x, window.y, window.width, 30}, 10), Color::rgb(0.85f, 0.85f, 0.86f));
    // Squares off the title bar's lower corners: the rounded shape above is 30 high, and this
    // covers its last 10.
    canvas.fillRect({window.x, window.y + 20, window.width, 10}, Color::rgb(0.85f, 0.85f, 0.86f));
    for (int i = 0; i < 3; ++i)
        canvas.fillPath(Path::ellipse({window.x + window.width - 72 + 22.0 * i, window.y + 9, 12, 12}),
                        Color::rgb(0.62f, 0.62f, 0.64f));
    const double widths[] = {380, 310, 240, 380, 310, 240, 380};
    for (int i = 0; i < 7; ++i) canvas.fillRect({190, 240.0 + 30 * i, widths[i], 9}, Color::rgb(0.78f, 0.78f, 0.78f));

    const platform::Rect dock{345, 640, 510, 70};
    canvas.fillPath(Path::roundedRect(dock, 20), Color::white(0.22f));
    canvas.strokePath(Path::roundedRect(dock, 20), Color::white(0.35f), {.width = 1});
    const int icons[8][3] = {{0x4A, 0xA3, 0xFF}, {0x34, 0xC9, 0x8A}, {0xFF, 0xCC, 0x33}, {0xFF, 0x5C, 0x5C},
                             {0xB4, 0x8C, 0xFF}, {0xFF, 0x9D, 0x42}, {0x5F, 0xD4, 0xE6}, {0xFF, 0x7A, 0xB8}};
    for (int i = 0; i < 8; ++i) {
        // Eight icons 61 apart run from x 362 to 837, leaving 17 and 18 free at the ends of the
        // Dock, which spans 345 to 855.
        const platform::Rect icon{362.0 + 61 * i, 650, 48, 48};
        // A shade 40 lighter at the top and a quarter darker at the bottom: 0x4A is 74 and gives
        // 114 and 55. The cap holds channels that are already near 255.
        const auto top = Color::rgb8(std::min(255, icons[i][0] + 40), std::min(255, icons[i][1] + 40),
                                     std::min(255, icons[i][2] + 40));
        const auto bottom = Color::rgb8(icons[i][0] * 3 / 4, icons[i][1] * 3 / 4, icons[i][2] * 3 / 4);
        canvas.fillPath(Path::roundedRect(icon, 11),
                        platform::LinearGradient{.start = {0, icon.y}, .end = {0, icon.y + icon.height}, .stops = {{0, top}, {1, bottom}}});
        canvas.fillPath(Path::ellipse({icon.x + 14, icon.y + 14, 20, 20}), Color::white(0.85f));
        if (i < 3) canvas.fillPath(Path::ellipse({icon.x + 22, dock.y + dock.height - 8, 4, 4}), Color::white(0.8f));
    }
    return picture;
}

void refractionFrame(const Painter& painter) {
    const auto desktop = sampleDesktop();
    auto texture = painter.renderer.device()->makeTexture(
        platform::TextureDescriptor::texture2D(platform::PixelFormat::bgra8Unorm, desktop.width(), desktop.height(), false));
    const std::string name = "scene-glass-refraction.png";
    if (!texture) throw SettingsSnapshot::SnapshotError::renderFailed(painter.folder + "/" + name);
    // The bytes are uploaded as they lie in the bitmap, so its pixel layout has to match the
    // texture's format.
    texture->replaceRegion(platform::GpuRegion::make2D(0, 0, desktop.width(), desktop.height()), 0, desktop.bytes().data(),
                           desktop.bytesPerRow());
    // Later pictures draw without the backdrop, whatever happens here.
    struct Clear {
        SpriteRenderer& renderer;
        // As a destructor this also runs when a later line throws, such as write() on a failed
        // picture.
        ~Clear() { renderer.setBackdrop(nullptr); }
    } clear{painter.renderer};
    painter.renderer.setBackdrop(texture);
    WeatherScene scene(kSize, 9);
    scene.rain().setKind(RainKind::downpour);
    scene.rain().setDropSize(1);
    scene.rain().setTargetIntensity(0.4f);
    scene.glass().setTargetIntensity(1);
    scene.glass().setRefraction(true);
    steps(scene, 1500);
    // A sprite over the whole frame, x 0 to 1200 and y 0 to 720, shows the desktop. It is first in
    // the list so that the drops emitted next lie over it.
    std::vector<Sprite> sprites = {Sprite({600, 360}, {600, 360}, {0, 1}, SpriteShape::backdrop, 0, {1, 1, 1, 1})};
    scene.glass().emit(RenderLayer::front, scene.context(), sprites);
    painter.write(sprites, name);
}

void snowballFrame(const Painter& painter) {
    WeatherScene scene(kSize, 12);
    stageSnowballs(scene);
    // This box covers x 360 to 840 and y 650 to 712, the same Dock rectangle that stageSnowballs
    // uses; move one and the other must follow.
    painter.write(collected(scene, {box({600, 681}, {240, 31}, kDockColor)}), "scene-snowballs.png");
}

void spillFrame(const Painter& painter) {
    WeatherScene scene(kSize, 5);
    scene.setSurfaces({windowTop(), dockTop()});
    scene.snow().setTargetIntensity(1);
    // 40 s of snowfall, to have something on the window top that can spill.
    steps(scene, 2400);
    // Turned down before the drag, so the picture is about the snow already lying there.
    scene.snow().setTargetIntensity(0);
    for (int i = 1; i <= 18; ++i) {
        // The window moves 9 to the right per step, 162 in 0.3 s, so its top ends at x 322 to 762.
        // The surface is replaced before each step so that the scene sees the movement.
        scene.setSurfaces({windowTop(9.0f * float(i)), dockTop()});
        scene.step(kStep);
    }
    painter.write(collected(scene), "scene-snow-spill.png");
}

} // namespace

// Snow on the ground beside the Dock, three balls rolled through it and stacked into a snowman,
// and one rolled along the Dock. Each press lands on the ball itself (its centre), so it picks
// the ball up rather than scooping a new one from the snow under it.
void stageSnowballs(WeatherScene& scene) {
    const ScreenRect dockRect{360, 650, 480, 62};
    const auto dock = SurfaceBuilder::dockTop(dockRect, kSize, 12, 16);
    const auto ground = SurfaceBuilder::ground(kSize, {}, dockRect, 30);
    std::vector<Surface> surfaces;
    if (dock) surfaces.push_back(*dock);
    surfaces.push_back(ground);
    scene.setSurfaces(surfaces);
    scene.snow().setTargetIntensity(1);
    // 4200 slow steps are 140 s of snow. It has to lie before the balls are rolled through it.
    steps(scene, 4200, kSlowStep);
    scene.snowballs().setEnabled(true);

    auto& context = scene.context();
    auto& balls = scene.snowballs();
    const auto drag = [&](Float2 from, Float2 to, int count) {
        // Starts at 1, so the first move already leaves `from` and the last lands exactly on `to`.
        // The scene is not stepped during a drag.
        for (int i = 1; i <= count; ++i) balls.move(from + (to - from) * (float(i) / float(count)), kStep, context);
    };
    const auto centre = [&](int id) {
        // Looks the ball up by id on each call, since its position changes; an id that is gone
        // gives an empty result.
        for (const auto& ball : balls.balls())
            if (ball.id == id) return std::optional<Float2>(ball.center);
        return std::optional<Float2>();
    };
    // Roll three balls through the snow on the ground, each on fresh snow and each a shorter roll
    // than the one before.
    std::vector<int> rolled;
    // A start x and a signed distance: the rolls run 20 to 320, 1180 to 980 and 900 to 800.
    const std::pair<float, float> starts[] = {{20, 300}, {1180, -200}, {900, -100}};
    for (const auto& [x, distance] : starts) {
        // The snow's surface at x is the ground less the pile's height; adding 1 puts the press
        // just inside the snow.
        const float y = ground.y - context.piles.height(ground, x) + 1;
        if (!balls.press({x, y}, context)) continue;
        // Read while the ball is still held, before release() ends the press.
        const auto id = balls.active();
        // About 3 per move, so 300 takes 100 moves and 200 takes 66.
        drag({x, y}, {x + distance, y}, int(std::fabs(distance) / 3));
        balls.release(context);
        if (id) rolled.push_back(*id);
        steps(scene, 10);
    }
    // Stack them largest at the bottom: each on the one before it.
    const auto radius = [&](int id) {
        for (const auto& ball : balls.balls())
            if (ball.id == id) return ball.radius;
        return 0.0f;
    };
    // Sorted by the radius the balls really reached, not by the length of their rolls.
    std::ranges::sort(rolled, [&](int a, int b) { return radius(a) > radius(b); });
    // If a press failed there are fewer than three balls, and they stay where they were rolled.
    if (rolled.size() == 3) {
        for (std::size_t i = 1; i < 3; ++i) {
            // Both centres are read anew on each pass, because the ball placed last is the one the
            // next has to sit on.
            const auto grip = centre(rolled[i]);
            const auto below = centre(rolled[i - 1]);
            if (!grip || !below || !balls.press(*grip, context)) continue;
            // Lift to y 380, cross over, then come down to 60 above the lower ball's centre, so
            // the ball arrives from above.
            const Float2 up{grip->x, 380}, across{below->x, 380}, down{below->x, below->y - 60};
            drag(*grip, up, 30);
            drag(up, across, 30);
            drag(across, down, 30);
            // The pointer rests on the target for five more moves, so the ball is let go from a
            // standstill.
            for (int k = 0; k < 5; ++k) balls.move(down, kStep, context);
            balls.release(context);
            // Two thirds of a second to settle before the next pass reads this ball's centre.
            steps(scene, 40);
        }
    }
    // And one along the Dock.
    if (dock) {
        const float x = dock->x0 + 40;
        const float y = dock->y - context.piles.height(*dock, x) + 1;
        if (balls.press({x, y}, context)) {
            // 120 in 40 moves is 3 per move, the pace of the rolls on the ground.
            drag({x, y}, {x + 120, y}, 40);
            balls.release(context);
        }
    }
    steps(scene, 60);
}

// Kept by hand in the order of the calls in render(); a group added or moved there has to be added
// or moved here.
std::vector<std::string> names() {
    std::vector<std::string> list;
    for (const auto kind : allRainKinds) list.push_back("scene-rain-" + std::string(rawValue(kind)) + ".png");
    for (const auto kind : allStrikeKinds) list.push_back("scene-lightning-" + std::string(rawValue(kind)) + ".png");
    for (const auto kind : allRainKinds) list.push_back("scene-glass-" + std::string(rawValue(kind)) + ".png");
    for (const auto* stage : kSnowStages) list.push_back("scene-snow-" + std::string(stage) + ".png");
    list.insert(list.end(), {"scene-glass-refraction.png", "scene-snowballs.png", "scene-snow-spill.png"});
    return list;
}

std::vector<std::string> render(const std::string& folder) {
    std::vector<std::string> paths;
    const auto renderer = SpriteRenderer::make();
    // Without a GPU device nothing can be drawn; the mode's list reports every picture missing.
    if (!renderer) return paths;
    // The groups append to `paths` through the painter's reference, so the list returned below is
    // filled by the calls in between.
    const Painter painter{*renderer, folder, paths};
    rainGroup(painter);
    lightningGroup(painter);
    glassSequences(painter);
    snowFrames(painter);
    refractionFrame(painter);
    snowballFrame(painter);
    spillFrame(painter);
    return paths;
}

} // namespace tessaly::SceneSnapshot
