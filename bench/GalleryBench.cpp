// The gallery's grid of a 300-wallpaper catalogue at the settings window's smallest size, 2x:
// one step of the scroll wheel (the scroll, the rebuild it causes and a redraw of the region that
// changed), with every thumbnail already decoded.

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/BlurCache.hpp"
#include "Platform/Graphics/SampledPictures.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"
#include "TessalyApp/Wallpaper/WallpaperDesk.hpp"
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"
#include "TessalyApp/Wallpaper/WallpaperPage.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using namespace tessaly;
using namespace tessaly::platform;

constexpr double kScale = 2;
const Size kSize{1128, 820};

struct GalleryFixture {
    ManualMainLoopScope scope;
    UserDefaults defaults{"gallery-bench"};
    WeatherSettings weather{defaults};
    std::shared_ptr<FilePresence> presence = FilePresence::make(scope.loop());
    std::shared_ptr<WallpaperLibrary> library;
    // Large enough to keep every tile's picture: the steps measure drawing, not decoding again.
    std::shared_ptr<ThumbnailCache> thumbnails = ThumbnailCache::make(nullptr, platform::IsolatedDecoder::makeForThisProgram(), presence, std::int64_t(256) << 20);
    std::shared_ptr<WallpaperSettings> wallpaper;
    std::shared_ptr<WallpaperDesk> desk;
    std::unique_ptr<ViewHost> host;
    Bitmap bitmap{int(kSize.width * kScale), int(kSize.height * kScale)};
    BlurCache blurs; // the shadows and glass a window keeps between its frames
    // The samples of pictures drawn at a scale, kept between frames as a window's server keeps them.
    SampledPictures samples;
    Canvas canvas{bitmap, &blurs};

    GalleryFixture() {
        const auto& own = WallpaperCatalog::pictures();
        std::vector<Wallpaper> catalog;
        for (int i = 0; i < 300; ++i) {
            auto item = own.empty() ? Wallpaper{.source = {.url = "/missing.jpg"}} : own[std::size_t(i) % own.size()];
            item.id = "w" + std::to_string(i);
            item.title = "Wallpaper " + std::to_string(i);
            catalog.push_back(std::move(item));
        }
        library = WallpaperLibrary::make({.folder = std::filesystem::temp_directory_path() / "gallery-bench",
                                          .bundled = catalog,
                                          .bundledCollections = WallpaperCatalog::collections(),
                                          .presence = presence});
        wallpaper = std::make_shared<WallpaperSettings>(defaults, catalog, WallpaperSettings::whenFileExists(presence));
        desk = std::make_shared<WallpaperDesk>(wallpaper, library, [] { return std::vector<std::string>{"main"}; });
        host = std::make_unique<ViewHost>(
            AnyView(WallpaperPage{.settings = &weather, .wallpaper = wallpaper, .library = library.get(),
                                  .thumbnails = thumbnails.get(), .desk = desk})
                .padding(20)
                .background(Glass::page),
            Environment{.displayScale = kScale}, scope.loop());
        host->setSampledPictures(&samples);
        canvas.scale(kScale, kScale);
        host->setSize(kSize);
        host->draw(canvas);
    }
};

void BM_Gallery_ScrollStep(benchmark::State& state) {
    GalleryFixture f;
    int step = 0;
    for (auto _ : state) {
        // Down for a while, then back up, so the content keeps moving.
        const double delta = (step++ / 40) % 2 == 0 ? -24 : 24;
        f.host->scroll({.location = {560, 500}, .deltaY = delta});
        benchmark::DoNotOptimize(f.host->drawDamage(f.canvas));
    }
}
BENCHMARK(BM_Gallery_ScrollStep)->Unit(benchmark::kMillisecond);

// The first frame of the page: building 300 tiles, layout and drawing.
void BM_Gallery_FirstFrame(benchmark::State& state) {
    GalleryFixture f;
    for (auto _ : state) {
        f.host->setRoot(AnyView(WallpaperPage{.settings = &f.weather, .wallpaper = f.wallpaper,
                                              .library = f.library.get(), .thumbnails = f.thumbnails.get(),
                                              .desk = f.desk})
                            .padding(20)
                            .background(Glass::page)
                            .id("page" + std::to_string(state.iterations() % 2)));
        f.canvas.clearRect({0, 0, kSize.width, kSize.height});
        f.host->draw(f.canvas);
    }
}
BENCHMARK(BM_Gallery_FirstFrame)->Unit(benchmark::kMillisecond);

} // namespace
namespace {

// The scroll and the rebuild it causes, without pixels: what the grid itself costs.
void BM_Gallery_ScrollUpdate(benchmark::State& state) {
    GalleryFixture f;
    int step = 0;
    for (auto _ : state) {
        const double delta = (step++ / 40) % 2 == 0 ? -24 : 24;
        f.host->scroll({.location = {560, 500}, .deltaY = delta});
        benchmark::DoNotOptimize(f.host->displayList());
    }
}
BENCHMARK(BM_Gallery_ScrollUpdate)->Unit(benchmark::kMillisecond);

} // namespace
