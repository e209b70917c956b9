// Rebuild, lay out and draw a settings-page-sized view tree (about 300 views, 60 text runs) at
// 2x. Goal: a full frame well inside 8.3 ms on one core; an unchanged tree costs nothing.
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/TextLayout.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "Platform/Graphics/BlurCache.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "TessalyApp/Glass/GlassControlsCatalogue.hpp"
#include "TessalyApp/Glass/GlassPanel.hpp"
#include "TessalyApp/Glass/GlassSection.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Sky/SkyModel.hpp"
#include "TessalyApp/Sky/SkyPage.hpp"
#include "TessalyApp/Sky/SkyTimelineStrip.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace tessaly::platform;

constexpr Size kPage{720, 820};
constexpr double kScale = 2;

const DynamicColor kInk{Color::rgb8(20, 20, 24), Color::rgb8(236, 236, 240)};
const DynamicColor kWell{Color::black(0.05f), Color::white(0.07f)};

// One settings row: symbol, title and detail, a spacer, a switch and a value.
struct SettingRow {
    int index;
    int generation;
    AnyView body(ViewContext& cx) const {
        auto hovering = cx.state<bool>(false);
        const bool on = (index + generation) % 2 == 0;
        return HStack(VAlign::center, 10, {
            Symbol(index % 3 ? "cloud.rain.fill" : "sun.max.fill").font(Font::system(14, FontWeight::semibold)),
            VStack(HAlign::leading, 2, {
                Text("Setting number " + std::to_string(index)).font(Font::system(13, FontWeight::semibold)),
                Text("What this setting changes, in one line").font(Font::system(11)).opacity(0.6).lineLimit(1),
            }),
            Spacer(8),
            Text(std::to_string(index * 7 % 100) + " %").font(Font::system(12).withTabularDigits()),
            ZStack(on ? Align::trailing() : Align::leading(), {
                Capsule().fill(on ? ShapeStyle(Color::rgb8(64, 132, 255)) : ShapeStyle(kWell)).frame({.width = 34, .height = 20}),
                Circle().fill(Color::white()).frame({.width = 16, .height = 16}).padding(2)
                    .shadow({.color = Color::black(0.2f), .radius = 2, .y = 1}),
            }),
        })
            .padding({.top = 8, .leading = 12, .bottom = 8, .trailing = 12})
            .background(RoundedRectangle(10).fill(hovering.get() ? ShapeStyle(kWell) : ShapeStyle(Color::clear())))
            .onHover([hovering](bool inside) { hovering.set(inside); });
    }
};

AnyView page(int generation) {
    std::vector<AnyView> rows;
    rows.push_back(Text("Weather").font(Font::system(22, FontWeight::bold)));
    for (int i = 0; i < 20; ++i) rows.push_back(AnyView(SettingRow{i, generation}).id("row" + std::to_string(i)));
    return VStack(HAlign::leading, 4, rows).padding(24).frame(Frame::fill(), Align::topLeading()).foreground(ShapeStyle(kInk));
}

struct Fixture {
    ManualMainLoopScope scope;
    ViewHost host{page(0), {}, scope.loop()};
    Bitmap bitmap{int(kPage.width * kScale), int(kPage.height * kScale)};
    BlurCache blurs; // the shadows and glass a window keeps between its frames
    Canvas canvas{bitmap, &blurs};
    Fixture() {
        canvas.scale(kScale, kScale);
        host.setSize(kPage);
        host.draw(canvas);
    }
};

// A new description of the whole page (every row changed): rebuild and lay out.
void BM_ViewLayer_BuildAndLayout(benchmark::State& state) {
    Fixture f;
    int generation = 0;
    for (auto _ : state) {
        f.host.setRoot(page(++generation));
        f.host.update();
    }
}
BENCHMARK(BM_ViewLayer_BuildAndLayout)->Unit(benchmark::kMillisecond);

// Layout alone, after a size change (to a width not offered lately, so that no measured size
// is reused).
void BM_ViewLayer_Layout(benchmark::State& state) {
    Fixture f;
    int flip = 0;
    for (auto _ : state) {
        f.host.setSize({kPage.width - (++flip % 64), kPage.height});
        f.host.update();
    }
}
BENCHMARK(BM_ViewLayer_Layout)->Unit(benchmark::kMillisecond);

// Making the display records and drawing them at 2x.
void BM_ViewLayer_Draw(benchmark::State& state) {
    Fixture f;
    int generation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.host.setRoot(page(++generation));
        f.host.update();
        state.ResumeTiming();
        f.canvas.clearRect({0, 0, kPage.width, kPage.height});
        f.host.draw(f.canvas);
    }
}
BENCHMARK(BM_ViewLayer_Draw)->Unit(benchmark::kMillisecond);

// A whole frame: rebuild, layout, records and pixels.
void BM_ViewLayer_FullFrame(benchmark::State& state) {
    Fixture f;
    int generation = 0;
    for (auto _ : state) {
        f.host.setRoot(page(++generation));
        f.canvas.clearRect({0, 0, kPage.width, kPage.height});
        f.host.draw(f.canvas);
    }
}
BENCHMARK(BM_ViewLayer_FullFrame)->Unit(benchmark::kMillisecond);

// Nothing changed: the host answers that it needs no display and keeps its records.
void BM_ViewLayer_UnchangedTree(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        if (f.host.needsDisplay()) f.host.draw(f.canvas);
        benchmark::DoNotOptimize(f.host.displayList());
    }
}
BENCHMARK(BM_ViewLayer_UnchangedTree);

// The glass controls catalogue (segmented pickers, drop-down with its list, buttons, slider,
// swatch, toggle, cards) at 2x.
struct CatalogueFixture {
    ManualMainLoopScope scope;
    ViewHost host{AnyView(tessaly::GlassControlsCatalogue{}), {}, scope.loop()};
    Size size = host.sizeThatFits({});
    Bitmap bitmap{int(size.width * kScale), int(size.height * kScale)};
    BlurCache blurs; // the shadows and glass a window keeps between its frames
    Canvas canvas{bitmap, &blurs};
    CatalogueFixture() {
        canvas.scale(kScale, kScale);
        host.setSize(size);
        host.draw(canvas);
    }
    // Redraws what changed since the last frame, as a window does.
    void redraw() {
        const auto region = host.drawDamage(canvas);
        benchmark::DoNotOptimize(region);
    }
};

// A freshly made catalogue: rebuild, layout, records and pixels.
void BM_Catalogue_FullFrame(benchmark::State& state) {
    CatalogueFixture f;
    for (auto _ : state) {
        f.host.setRoot(AnyView(tessaly::GlassControlsCatalogue{}).id("c" + std::to_string(state.iterations() % 2)));
        f.canvas.clearRect({0, 0, f.size.width, f.size.height});
        f.host.draw(f.canvas);
    }
}
BENCHMARK(BM_Catalogue_FullFrame)->Unit(benchmark::kMillisecond);

// Nothing changed: no display needed.
void BM_Catalogue_Unchanged(benchmark::State& state) {
    CatalogueFixture f;
    for (auto _ : state) {
        if (f.host.needsDisplay()) f.host.draw(f.canvas);
        benchmark::DoNotOptimize(f.host.displayList());
    }
}
BENCHMARK(BM_Catalogue_Unchanged);

// The slider is dragged one step: the drag, the rebuild, and a redraw of the region that changed
// (the slider's).
void BM_Catalogue_SliderStep(benchmark::State& state) {
    CatalogueFixture f;
    const Rect slider = f.host.frameOf("slider").value();
    int step = 0;
    for (auto _ : state) {
        const double x = slider.x + 9 + (slider.width - 18) * ((++step % 39) / 39.0);
        f.host.pointerDown({x, slider.y + 11});
        f.host.pointerUp({x, slider.y + 11});
        f.redraw();
    }
}
BENCHMARK(BM_Catalogue_SliderStep)->Unit(benchmark::kMillisecond);

// The toggle is flipped: the release, the rebuild and a redraw of the region that changed.
void BM_Catalogue_ToggleFlip(benchmark::State& state) {
    CatalogueFixture f;
    const Rect toggle = f.host.frameOf("toggle").value();
    const Point at{toggle.x + toggle.width / 2, toggle.y + toggle.height / 2};
    for (auto _ : state) {
        // The press darkens the toggle in a frame of its own; the measured frame is the release
        // that flips it.
        state.PauseTiming();
        f.host.pointerDown(at);
        f.redraw();
        state.ResumeTiming();
        f.host.pointerUp(at);
        f.redraw();
    }
}
BENCHMARK(BM_Catalogue_ToggleFlip)->Unit(benchmark::kMillisecond);

// The Sky page's day strip being dragged: each step scrubs the sky model to the pointer, rebuilds
// what shows the moment (the strip's line, knob and labels, the readouts, the preview) and redraws
// the region that changed. The strip's sky band is drawn once for the day and only placed again.
// Goal: under 2 ms a step with llvmpipe's host CPU.
struct SkyScrubFixture {
    explicit SkyScrubFixture(bool wholePage) {
        setenv("TZ", "Europe/Berlin", 1);
        scope.loop().setDate(1750075200); // a June afternoon
        model->setCoordinate({52.52, 13.40});
        model->goLive();
        tessaly::SkyTimelineStrip strip{model};
        AnyView root = wholePage ? AnyView(tessaly::SkyPage{.settings = settings, .model = model})
                                 : AnyView(tessaly::GlassPanel{.content = tessaly::GlassSection{.caption = "Today",
                                                                                               .content = strip}});
        // The whole page draws its still sky in place of the live one, as pictures of it do.
        Environment environment;
        environment.displayScale = kScale;
        environment.isOffscreen = wholePage;
        host = std::make_unique<ViewHost>(root.frame(Frame::fill(), Align::topLeading()), environment, scope.loop());
        size = wholePage ? Size{824, 744} : Size{776, 150};
        bitmap = Bitmap(int(size.width * kScale), int(size.height * kScale));
        canvas = std::make_unique<Canvas>(bitmap);
        canvas->scale(kScale, kScale);
        host->setSize(size);
        host->draw(*canvas);
        const double y = wholePage ? size.height - 120 : 70;
        from = {24, y};
        host->pointerDown(from);
    }
    ~SkyScrubFixture() {
        host->pointerUp(from);
        unsetenv("TZ");
    }
    // One pointer step along the band, and the redraw a window would do.
    void step(int i) {
        host->pointerMoved({24 + (size.width - 48) * ((i % 97) / 97.0), from.y});
        benchmark::DoNotOptimize(host->drawDamage(*canvas));
    }

    ManualMainLoopScope scope;
    tessaly::WeatherSettings settings{UserDefaults("bench-sky-scrub")};
    NotificationCenter notifications;
    std::shared_ptr<tessaly::SkyModel> model =
        tessaly::SkyModel::make(scope.loop(), notifications, [this] { return scope.loop().date(); });
    std::unique_ptr<ViewHost> host;
    Size size;
    Bitmap bitmap;
    std::unique_ptr<Canvas> canvas;
    Point from;
};

void BM_SkyStrip_ScrubStep(benchmark::State& state) {
    SkyScrubFixture f(false);
    int i = 0;
    for (auto _ : state) f.step(++i);
}
BENCHMARK(BM_SkyStrip_ScrubStep)->Unit(benchmark::kMillisecond);

// The same step with the whole Sky page around the strip, its still preview redrawn too.
void BM_SkyPage_ScrubStep(benchmark::State& state) {
    SkyScrubFixture f(true);
    int i = 0;
    for (auto _ : state) f.step(++i);
}
BENCHMARK(BM_SkyPage_ScrubStep)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// A settings row's note set as a new layout (no kept one) at a width: wrapped to the page's
// column, or at the one point a stack's smallest offer asks it at.
void BM_NoteLayout(benchmark::State& state) {
    const std::string note = "What is playing, with the clock and the wallpaper, drawn by tessaly's screensaver "
                             "(tessaly --lock-screen-saver) in your screen locker: xsecurelock or xscreensaver.";
    TextOptions options{.font = Font::system(11.5)};
    options.maxWidth = double(state.range(0));
    for (auto _ : state) {
        TextLayout layout(note, options);
        benchmark::DoNotOptimize(layout.size());
    }
}
BENCHMARK(BM_NoteLayout)->Arg(0)->Arg(1)->Arg(560)->Unit(benchmark::kMicrosecond);

} // namespace
