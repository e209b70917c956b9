// Resident memory of browsing a gallery of 300 wallpapers, each its own picture file (copies of
// the built-in pictures under 300 names, in the temporary folder), in the application's gallery
// page at the settings window's smallest size, 2x, with the application's thumbnail cache (24 MiB,
// decoding on its own queue): the page is shown and scrolled from top to bottom and back, a
// screenful at a time, each step drawn once its thumbnails have decoded; then the page goes (as
// when the window closes). It prints the process's resident memory before, at its highest while
// the gallery is open, and after it went. Goal: under 250 MB in all while open, and after it
// went within 60 MB of before.

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/SampledPictures.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"
#include "TessalyApp/Wallpaper/WallpaperDesk.hpp"
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"
#include "TessalyApp/Wallpaper/WallpaperPage.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "bench/X11FrameCounter.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

using namespace tessaly;
using namespace tessaly::platform;

constexpr double kScale = 2;
const Size kSize{1128, 820};

double residentMiB() { return bench::memoryMiB(getpid()); }

void BM_Gallery_MemoryOfBrowsing(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / ("tessaly-gallery-memory-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto& own = WallpaperCatalog::pictures();
    if (own.empty()) {
        state.SkipWithError("no built-in pictures");
        return;
    }
    std::vector<Wallpaper> catalog;
    for (int i = 0; i < 300; ++i) {
        auto item = own[std::size_t(i) % own.size()];
        const auto copy = folder / ("w" + std::to_string(i) + item.source.url.extension().string());
        std::filesystem::copy_file(item.source.url, copy, std::filesystem::copy_options::overwrite_existing);
        item.source.url = copy;
        item.id = "w" + std::to_string(i);
        item.title = "Wallpaper " + std::to_string(i);
        catalog.push_back(std::move(item));
    }
    double before = 0, peak = 0, after = 0;
    int steps = 0;
    for (auto _ : state) {
        ManualMainLoopScope scope;
        UserDefaults defaults{"gallery-memory-bench"};
        WeatherSettings weather{defaults};
        auto thumbnails = ThumbnailCache::make(&scope.loop());
        // The gallery's host draws through a cache of samples of its own, as a window draws
        // through its server's; the thumbnails' release drops the samples of those gone.
        SampledPictures samples;
        thumbnails->setOnRelease([&samples] { samples.dropGone(); });
        auto library = WallpaperLibrary::make({.folder = folder / "library",
                                               .bundled = catalog,
                                               .bundledCollections = WallpaperCatalog::collections()});
        auto wallpaper = std::make_shared<WallpaperSettings>(defaults, catalog, &WallpaperSettings::fileExists);
        auto desk = std::make_shared<WallpaperDesk>(wallpaper, library, [] { return std::vector<std::string>{"main"}; });
        Bitmap bitmap{int(kSize.width * kScale), int(kSize.height * kScale)};
        before = residentMiB();
        {
            Canvas canvas{bitmap};
            canvas.scale(kScale, kScale);
            auto host = std::make_unique<ViewHost>(
                AnyView(WallpaperPage{.settings = &weather, .wallpaper = wallpaper, .library = library.get(),
                                      .thumbnails = thumbnails.get(), .desk = desk})
                    .padding(20)
                    .background(Glass::page),
                Environment{}, scope.loop());
            host->setSampledPictures(&samples);
            host->setSize(kSize);
            double deadline = bench::wallClock() + 60;
            // Lets the thumbnails asked for decode and land, then draws.
            const auto settle = [&] {
                // At most 1.5 s a step: a cache that keeps decoding what it dropped never settles.
                int quiet = 0;
                for (int turns = 0; quiet < 3 && turns < 50 && bench::wallClock() < deadline + 5; ++turns) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    quiet = scope.loop().runPending() > 0 ? 0 : quiet + 1;
                    host->drawDamage(canvas);
                }
                peak = std::max(peak, residentMiB());
            };
            host->draw(canvas);
            settle();
            // Two minutes at most: a gallery that keeps decoding is cut short (and said so).
            deadline = bench::wallClock() + 120;
            for (const double step : {-600.0, 600.0})
                for (int i = 0; i < 24 && bench::wallClock() < deadline; ++i) {
                    host->scroll({.location = {560, 500}, .deltaY = step});
                    host->drawDamage(canvas);
                    settle();
                    ++steps;
                }
        }
        // The window closed: its views are gone.
        for (int i = 0; i < 5; ++i) {
            scope.loop().runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        after = residentMiB();
    }
    std::filesystem::remove_all(folder);
    std::printf("%d of 48 scroll steps taken\n", steps);
    std::printf("resident memory: %.0f MiB before, %.0f MiB at most with the gallery open, %.0f MiB after it "
                "went (%+.0f MiB)\n",
                before, peak, after, after - before);
    state.counters["beforeMiB"] = before;
    state.counters["openPeakMiB"] = peak;
    state.counters["afterMiB"] = after;
}
BENCHMARK(BM_Gallery_MemoryOfBrowsing)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
