// Glass over moving content, as the settings window's panels lie over its live preview: a
// 2256 x 1640 picture (the window's smallest size at 2x) with a panel of the regular material,
// 360 x 520 points with rounded corners, drawn over it once per frame. `Moving`: what lies behind
// changes every frame (the preview's rain); `Still`: nothing behind it changed since the frame
// before (the page at rest, redrawn for something elsewhere).

#include "Platform/Graphics/BlurCache.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/Path.hpp"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace tessaly::platform;

constexpr int kWidth = 2256, kHeight = 1640;

// The content behind: stripes and a disc that moves with `frame`.
void drawContent(Canvas& canvas, int frame) {
    canvas.fillRect({0, 0, 1128, 820}, Color::rgb8(40, 60, 90));
    for (int i = 0; i < 12; ++i)
        canvas.fillRect({double(i * 94), 0, 40, 820}, Color::rgb8(200, 120 + i * 8, 60));
    const double x = 200 + 150 * std::sin(frame * 0.2), y = 300 + 100 * std::cos(frame * 0.15);
    canvas.fillPath(Path::ellipse({x, y, 160, 160}), Color::rgb8(250, 250, 250));
}

void glassFrames(benchmark::State& state, bool moving) {
    Bitmap bitmap(kWidth, kHeight);
    BlurCache blurs; // kept between frames, as a window's host keeps it
    Canvas canvas(bitmap, &blurs);
    canvas.scale(2, 2);
    const BackdropFilter regular{.blur = 30, .saturation = 1.8, .tint = Color::white(0.55f)};
    const Path panel = Path::roundedRect({100, 120, 360, 520}, 16, CornerStyle::circular);
    int frame = 0;
    for (auto _ : state) {
        drawContent(canvas, moving ? ++frame : frame);
        canvas.applyBackdrop(panel, regular);
    }
}

void BM_Glass_Moving(benchmark::State& state) { glassFrames(state, true); }
void BM_Glass_Still(benchmark::State& state) { glassFrames(state, false); }
BENCHMARK(BM_Glass_Moving)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Glass_Still)->Unit(benchmark::kMillisecond);

// The content alone, to take from the figures above.
void BM_Glass_ContentOnly(benchmark::State& state) {
    Bitmap bitmap(kWidth, kHeight);
    Canvas canvas(bitmap);
    canvas.scale(2, 2);
    int frame = 0;
    for (auto _ : state) drawContent(canvas, ++frame);
}
BENCHMARK(BM_Glass_ContentOnly)->Unit(benchmark::kMillisecond);

} // namespace
