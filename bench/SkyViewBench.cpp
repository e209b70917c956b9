// The stars of a large screen at night: about a thousand of them, a quarter twinkling. They are
// drawn into one sheet that a twinkle step patches in place, so a composite pays for one layer.
// BM_StarLayersComposite shows what one layer per star would cost the compositor instead.

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "TessalyEngine/Sky/SkyView.hpp"
#include "TessalyEngine/Sky/StarField.hpp"
#include "TessalyEngine/Sky/StarSheet.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

using namespace tessaly;
using namespace tessaly::platform;

constexpr double kWidth = 1920, kHeight = 1080;
// 2025-01-01 00:00 UTC over Paris: deep night.
constexpr double kMidnight = 1735689600;
constexpr SkyCoordinate kParis{48.85, 2.35};
constexpr StarSheet::Visibility kNight{1, 1, 1, 1, 1, 1};

// The scale argument is read from the registered Arg. The sheet, its bitmap and the first full
// drawing are made before the timed loop, so only the in-place patching is measured.
void BM_StarTwinkleStep(benchmark::State& state) {
    const double scale = static_cast<double>(state.range(0));
    const auto stars = StarField::stars(kWidth, kHeight, 7);
    const StarSheet sheet(stars, {kWidth, kHeight}, scale);
    Bitmap bitmap = sheet.makeBitmap();
    // Twinkle steps patch a picture that is already there, so the whole sheet has to be drawn once
    // first.
    sheet.drawAll(bitmap, kNight, 0.0);
    double time = 0;
    for (auto _ : state) {
        // Time moves on by 0.05 with each iteration, so successive steps draw different moments of
        // the twinkling instead of repeating one.
        sheet.drawTwinkles(bitmap, kNight, time += 0.05);
        benchmark::DoNotOptimize(bitmap.bytes().data());
    }
    state.counters["stars"] = static_cast<double>(sheet.starCount());
    state.counters["twinkling"] = static_cast<double>(sheet.twinklerCount());
}

// The full drawing that a twinkle step avoids, with the same stars and scales as
// BM_StarTwinkleStep so that the two times can be set against each other.
void BM_StarSheetRedraw(benchmark::State& state) {
    const double scale = static_cast<double>(state.range(0));
    const auto stars = StarField::stars(kWidth, kHeight, 7);
    const StarSheet sheet(stars, {kWidth, kHeight}, scale);
    Bitmap bitmap = sheet.makeBitmap();
    for (auto _ : state) {
        sheet.drawAll(bitmap, kNight, 0.0);
        benchmark::DoNotOptimize(bitmap.bytes().data());
    }
}

// The loop and the notification center are declared before the server because the server is made
// from them. Members are destroyed in reverse order, so both outlive the desk's own hold on the
// window and the server.
struct Desk {
    MainLoop loop{MainLoop::ClockKind::manual};
    NotificationCenter center;
    std::shared_ptr<VirtualWindowServer> server = VirtualWindowServer::make(loop, center);
    std::shared_ptr<Window> window;

    Desk() {
        Screen screen = VirtualWindowServer::defaultScreen();
        screen.frame = screen.visibleFrame = {0, 0, kWidth, kHeight};
        // One pixel per point, so a composite covers 1920 x 1080 pixels.
        screen.backingScaleFactor = 1;
        server->setScreens({screen});
        window = std::make_shared<Window>(server, screen.frame);
        window->setLevel(WindowLevel::kDesktop);
        window->orderFrontRegardless();
    }
    // Holds the timed loop itself, so whatever a caller sets up beforehand stays out of the
    // figure. It can run only once per benchmark state.
    void composite(benchmark::State& state) {
        CompositeRequest request;
        request.displayID = *server->screens()[0].displayID;
        for (auto _ : state) {
            auto picture = server->composite(request);
            benchmark::DoNotOptimize(picture);
        }
    }
};

// The sky view at night: picture, star sheet, disc.
void BM_NightSkyComposite(benchmark::State& state) {
    Desk desk;
    auto view = SkyView::make({0, 0, kWidth, kHeight}, 7, desk.server->animationContext());
    desk.window->contentLayer()->addSublayer(view->layer());
    view->setWindow(desk.window);
    view->show(kMidnight, kParis, 0);
    // The loop's clock is manual and moves only when advanced. It is not advanced again, so the
    // timed composites all happen at this one moment.
    desk.loop.advance(0.3);
    desk.composite(state);
}

// The same stars as one layer each, with their sprite and opacity.
void BM_StarLayersComposite(benchmark::State& state) {
    Desk desk;
    auto context = desk.server->animationContext();
    const auto& sprites = StarSheet::starImages();
    std::array<std::shared_ptr<const Bitmap>, StarSheet::spriteCount> images;
    // Each sprite is converted once, and every layer that shows it shares that bitmap.
    for (std::size_t i = 0; i < images.size(); ++i)
        images[i] = std::make_shared<Bitmap>(sprites[i].converted(PixelLayout::bgra, AlphaMode::premultiplied));
    for (const auto& star : StarField::stars(kWidth, kHeight, 7)) {
        auto layer = Layer::make(context);
        layer->setAnimatesByDefault(false);
        const double side = 2.6 * star.diameter;
        // Star positions are fractions of the view, with y flipped for the layer and the square
        // centred on the star. With x 0.5, y 0.25 and diameter 2, the side is 5.2 and the origin
        // is (957.4, 807.4).
        layer->setFrame({star.x * kWidth - side / 2, (1 - star.y) * kHeight - side / 2, side, side});
        layer->setContents(images[StarSheet::spriteIndex(star.warmth)]);
        layer->setOpacity(StarSheet::baseOpacity(star));
        desk.window->contentLayer()->addSublayer(layer);
    }
    desk.composite(state);
}

} // namespace

// The arguments are the sheet's scales. This one reports microseconds while the others report
// milliseconds, so convert before comparing.
BENCHMARK(BM_StarTwinkleStep)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StarSheetRedraw)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NightSkyComposite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StarLayersComposite)->Unit(benchmark::kMillisecond);
