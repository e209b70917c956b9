// Resident memory of browsing a gallery of 300 wallpapers, each its own picture file (copies of
// the built-in pictures under 300 names, in the temporary folder), in the application's gallery
// page at the settings window's smallest size, 2x, with the application's thumbnail cache (24 MiB,
// decoding on its own queue): the page is shown and scrolled from top to bottom and back, a
// screenful at a time, each step drawn once its thumbnails have decoded; then the page goes (as
// when the window closes). It prints the process's resident memory before, at its highest while
// the gallery is open, and after it went. Goal: under 250 MB in all while open, and after it
// went within 60 MB of before.
//
// And a remote catalogue of 10,000 and of 50,000 wallpapers served over loopback http (each with
// a thumbnail of its own address), taken in by the library, then the gallery opened on it:
// the time to its first frame of tiles and until the thumbnails in sight are drawn, the
// thumbnails fetched before the user scrolls, resident memory above what it was before the
// gallery opened (at its highest), and the frame times of scrolling it, at 60 frames a second,
// by wheel steps and then by flings to the end. Goals: first tiles within 1 s, at most 150 MB
// above before, at most 100 thumbnails fetched before a scroll.
//
// And memory at rest with a catalogue of 10,000, 50,000 and 100,000 wallpapers (about 260 bytes
// of catalogue each, with their digests, as a server sends them): the library takes it in, the
// wallpaper settings follow the library as the application's do, the gallery is open on it and
// everything has settled. Goal: the whole process under 200 MB with 100,000.

// Before the X11 headers, whose "Success" macro would stand for one of its names.
#include <httplib.h>

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Graphics/BlurCache.hpp"
#include "Platform/Graphics/Canvas.hpp"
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
#include "bench/X11FrameCounter.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace tessaly;
using namespace tessaly::platform;

constexpr double kScale = 2;
const Size kSize{1128, 820};

// With the picture decoder programs it runs: what the user's machine holds for the gallery.
double residentMiB() { return bench::memoryWithChildrenMiB(getpid()); }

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
        const auto copy = folder / ("w" + std::to_string(i) + item.source.url.path().extension().string());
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
        const auto presence = FilePresence::make(scope.loop());
        auto thumbnails = ThumbnailCache::make(&scope.loop(), platform::IsolatedDecoder::makeForThisProgram(), presence);
        // The gallery's host draws through a cache of samples of its own, as a window draws
        // through its server's; the thumbnails' release drops the samples of those gone.
        SampledPictures samples;
        thumbnails->setOnRelease([&samples] { samples.dropGone(); });
        auto library = WallpaperLibrary::make({.folder = folder / "library",
                                               .bundled = catalog,
                                               .bundledCollections = WallpaperCatalog::collections(),
                                               .presence = presence});
        auto wallpaper = std::make_shared<WallpaperSettings>(defaults, catalog, WallpaperSettings::whenFileExists(presence));
        auto desk = std::make_shared<WallpaperDesk>(wallpaper, library, [] { return std::vector<std::string>{"main"}; });
        Bitmap bitmap{int(kSize.width * kScale), int(kSize.height * kScale)};
        // The shadows and glass the window keeps between its frames.
        BlurCache blurs;
        before = residentMiB();
        {
            Canvas canvas{bitmap, &blurs};
            canvas.scale(kScale, kScale);
            auto host = std::make_unique<ViewHost>(
                AnyView(WallpaperPage{.settings = &weather, .wallpaper = wallpaper, .library = library.get(),
                                      .thumbnails = thumbnails.get(), .desk = desk})
                    .padding(20)
                    .background(Glass::page),
                Environment{.displayScale = kScale}, scope.loop());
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

constexpr const char* kLights[] = {"night", "dusk", "goldenHour", "day"};

// A wallpaper server on this machine: the catalogue, and one thumbnail (the same picture) at an
// address of each wallpaper's own, counting those asked for.
class LoopbackCatalogue {
public:
    // `full`: each entry with a digest and a title of a few words, as a server's catalogue has;
    // its text is written straight, so no document of it stays in the process's heap.
    LoopbackCatalogue(int count, std::string thumbnail, bool full = false) : mThumbnail(std::move(thumbnail)) {
        if (full) mCatalogue = fullCatalogue(count);
        else mCatalogue = shortCatalogue(count);
        mServer.Get("/catalog.json", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(mCatalogue, "application/json");
        });
        mServer.Get(R"(/t/.*)", [this](const httplib::Request&, httplib::Response& response) {
            ++mThumbnailsServed;
            response.set_content(mThumbnail, "image/jpeg");
        });
        mPort = mServer.bind_to_any_port("127.0.0.1");
        mThread = std::thread([this] { mServer.listen_after_bind(); });
        while (!mServer.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackCatalogue() {
        mServer.stop();
        mThread.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(mPort) + "/"; }
    std::size_t catalogueBytes() const { return mCatalogue.size(); }
    int thumbnailsServed() const { return mThumbnailsServed; }

private:
    static std::string fullCatalogue(int count) {
        std::string text = R"({"collections": [{"id": "city", "title": "City", "blurb": "Streets at night."}], "wallpapers": [)";
        for (int i = 0; i < count; ++i) {
            const auto id = "r" + std::to_string(i);
            char digest[65];
            std::snprintf(digest, sizeof digest, "%064x", unsigned(i) * 2654435761u);
            text += (i ? ",\n" : "\n");
            text += R"({"id": ")" + id + R"(", "file": "files/)" + id + R"(.jpg", "title": "Harbour lights over the water, number )" +
                    std::to_string(i) + R"(", "collection": "city", "light": ")" + kLights[i % 4] +
                    R"(", "presets": ["rain-light snow-light"], "size": 4000000, "thumb": "t/)" + id +
                    R"(.jpg", "sha256": ")" + digest + R"("})";
        }
        return text + "]}";
    }
    static std::string shortCatalogue(int count) {
        nlohmann::json json;
        json["collections"] = {{{"id", "city"}, {"title", "City"}, {"blurb", "Streets at night."}}};
        auto& list = json["wallpapers"] = nlohmann::json::array();
        for (int i = 0; i < count; ++i) {
            const auto id = "r" + std::to_string(i);
            list.push_back({{"id", id}, {"file", "files/" + id + ".jpg"}, {"title", "Remote " + std::to_string(i)},
                            {"collection", "city"}, {"light", kLights[i % 4]}, {"size", 4'000'000},
                            {"thumb", "t/" + id + ".jpg"}});
        }
        return json.dump();
    }

    std::string mCatalogue, mThumbnail;
    httplib::Server mServer;
    int mPort = 0;
    std::thread mThread;
    std::atomic<int> mThumbnailsServed{0};
};

struct FrameTimes {
    std::vector<double> ms;
    double at(double fraction) const {
        if (ms.empty()) return 0;
        auto sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, std::size_t(fraction * double(sorted.size())))];
    }
    double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

double loadAverage() {
    std::ifstream file("/proc/loadavg");
    double load = 0;
    file >> load;
    return load;
}

int thumbnailImages(const DisplayList& list) {
    int count = 0;
    for (const auto& record : list.records)
        if (const auto* image = std::get_if<ImageRecord>(&record); image && image->destination.width > 100) ++count;
    return count;
}

// The application's gallery page over a remote catalogue, at the bench's size and 2x, drawing
// through `samples` when given.
std::unique_ptr<ViewHost> galleryHost(MainLoop& loop, WeatherSettings& weather, std::shared_ptr<WallpaperSettings> wallpaper,
                                      WallpaperLibrary& library, ThumbnailCache* thumbnails,
                                      std::shared_ptr<WallpaperDesk> desk, SampledPictures* samples = nullptr) {
    auto host = std::make_unique<ViewHost>(
        AnyView(WallpaperPage{.settings = &weather, .wallpaper = std::move(wallpaper), .library = &library,
                              .thumbnails = thumbnails, .desk = std::move(desk), .loop = &loop})
            .padding(20)
            .background(Glass::page),
        Environment{.displayScale = kScale}, loop);
    if (samples) host->setSampledPictures(samples);
    host->setSize(kSize);
    return host;
}

// A library of the bundled wallpapers that takes its catalogue from `server` into `folder`. A
// large catalogue (50,000 entries are about 9 MB) is taken in with the library's own limits.
std::shared_ptr<WallpaperLibrary> serverLibrary(MainLoop& loop, const LoopbackCatalogue& server,
                                                const std::filesystem::path& folder,
                                                std::shared_ptr<FilePresence> presence) {
    return WallpaperLibrary::make({.baseURL = server.base(),
                                   .folder = folder,
                                   .bundled = WallpaperCatalog::bundled(),
                                   .bundledCollections = WallpaperCatalog::collections(),
                                   .loop = &loop,
                                   .presence = std::move(presence)});
}

// Asks the library for its server's catalogue and waits for it; false when it did not take
// `count` wallpapers in.
bool takeCatalogue(MainLoop& loop, WallpaperLibrary& library, int count) {
    bool refreshed = false;
    library.refresh(true, 0, [&](WallpaperLibrary::RefreshOutcome) { refreshed = true; });
    loop.runUntil([&] { return refreshed; }, 300);
    return library.wallpapers().size() >= std::size_t(count);
}

// The heap's blocks in use (the rest of what the process holds is freed memory the allocator
// kept, or mapped outside it), MiB.
double heapInUseMiB() {
    const auto heap = mallinfo2();
    return double(heap.uordblks + heap.hblkhd) / (1 << 20);
}

void BM_Gallery_LargeRemoteCatalogue(benchmark::State& state) {
    const int count = int(state.range(0));
    const auto thumbsFolder = WallpaperCatalog::folder() ? *WallpaperCatalog::folder() / "thumbs" : std::filesystem::path();
    std::string thumbnail;
    if (std::filesystem::is_directory(thumbsFolder))
        for (const auto& entry : std::filesystem::directory_iterator(thumbsFolder))
            if (entry.path().extension() == ".jpg") {
                std::ifstream file(entry.path(), std::ios::binary);
                thumbnail.assign(std::istreambuf_iterator<char>(file), {});
                break;
            }
    if (thumbnail.empty()) {
        state.SkipWithError("no built-in thumbnail");
        return;
    }
    const auto folder = std::filesystem::temp_directory_path() / ("tessaly-gallery-catalogue-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    LoopbackCatalogue server(count, thumbnail);
    for (auto _ : state) {
        MainLoop loop;
        UserDefaults defaults{"gallery-catalogue-bench"};
        WeatherSettings weather{defaults};
        const auto presence = FilePresence::make(loop);
        const double libraryStart = bench::wallClock();
        auto library = serverLibrary(loop, server, folder, presence);
        if (!takeCatalogue(loop, *library, count)) {
            state.SkipWithError("the library did not take the catalogue in");
            return;
        }
        const double libraryTime = bench::wallClock() - libraryStart;
        auto thumbnails = ThumbnailCache::make(&loop, platform::IsolatedDecoder::makeForThisProgram(), presence);
        SampledPictures samples;
        thumbnails->setOnRelease([&samples] { samples.dropGone(); });
        auto wallpaper = std::make_shared<WallpaperSettings>(defaults, library->wallpapers(), WallpaperSettings::whenFileExists(presence));
        auto desk = std::make_shared<WallpaperDesk>(wallpaper, library, [] { return std::vector<std::string>{"main"}; });
        Bitmap bitmap{int(kSize.width * kScale), int(kSize.height * kScale)};
        BlurCache blurs;
        Canvas canvas{bitmap, &blurs};
        canvas.scale(kScale, kScale);
        canvas.clearRect({0, 0, kSize.width, kSize.height});
        loop.runFor(0.2);
        const double before = residentMiB();
        const double load = loadAverage();

        const double opened = bench::wallClock();
        auto host = galleryHost(loop, weather, wallpaper, *library, thumbnails.get(), desk, &samples);
        host->draw(canvas);
        const double firstFrame = bench::wallClock() - opened;
        double peak = residentMiB();
        // The thumbnails in sight come in: drawn as they land, until nothing changes for a second.
        int shown = thumbnailImages(host->displayList());
        double lastChange = bench::wallClock();
        for (const double until = opened + 30; bench::wallClock() < until && bench::wallClock() - lastChange < 1.0;) {
            loop.runFor(1.0 / 60);
            host->drawDamage(canvas);
            peak = std::max(peak, residentMiB());
            if (const int now = thumbnailImages(host->displayList()); now != shown) {
                shown = now;
                lastChange = bench::wallClock();
            }
        }
        const double thumbnailsInSight = lastChange - opened;
        const int fetchedBeforeScroll = server.thumbnailsServed();
        const double openPeak = peak;

        // Scrolling at 60 frames a second: what landed meanwhile, the scroll and the redraw.
        const auto scrollFrames = [&](double delta, int frames) {
            FrameTimes times;
            for (int i = 0; i < frames; ++i) {
                const double start = bench::wallClock();
                loop.runPending();
                host->scroll({.location = {560, 500}, .deltaY = delta});
                host->drawDamage(canvas);
                const double spent = bench::wallClock() - start;
                times.ms.push_back(spent * 1000);
                peak = std::max(peak, residentMiB());
                if (spent < 1.0 / 60) loop.runFor(1.0 / 60 - spent);
            }
            return times;
        };
        const FrameTimes wheel = scrollFrames(-40, 300);
        const FrameTimes fling = scrollFrames(-6000, 60);
        // Where the memory is once scrolled through: the heap's blocks in use (the rest of what
        // the process holds is freed memory the allocator kept, or mapped outside it) and the
        // thumbnail cache's pictures.
        const auto heap = mallinfo2();
        const double heapInUse = double(heap.uordblks + heap.hblkhd) / (1 << 20);
        const double scrolledResident = residentMiB();
        const double cacheMiB = double(thumbnails->totalCost()) / (1 << 20);
        const std::size_t cacheCount = thumbnails->count();
        host.reset();
        loop.runFor(0.3);
        const double after = residentMiB();

        std::printf("%d remote wallpapers (load average %.1f): library took them in in %.2f s\n", count, load, libraryTime);
        std::printf("  first tiles drawn %.0f ms after the gallery opened; thumbnails in sight drawn after %.2f s\n",
                    firstFrame * 1000, thumbnailsInSight);
        std::printf("  thumbnails fetched before a scroll: %d; after scrolling: %d\n", fetchedBeforeScroll,
                    server.thumbnailsServed());
        std::printf("  resident memory: %.0f MiB before, at most %.0f MiB open (%+.0f MiB) and %.0f MiB while "
                    "scrolled through (%+.0f MiB), %.0f MiB after it went\n",
                    before, openPeak, openPeak - before, peak, peak - before, after);
        std::printf("  scrolled through: %.0f MiB resident, %.0f MiB of it heap blocks in use; thumbnail cache %.1f MiB "
                    "in %zu pictures\n",
                    scrolledResident, heapInUse, cacheMiB, cacheCount);
        std::printf("  scroll frames, wheel (40 pt a frame): median %.1f ms, 95th %.1f ms, max %.1f ms\n", wheel.at(0.5),
                    wheel.at(0.95), wheel.max());
        std::printf("  scroll frames, fling (6000 pt a frame): median %.1f ms, 95th %.1f ms, max %.1f ms\n",
                    fling.at(0.5), fling.at(0.95), fling.max());
        state.counters["firstTilesMs"] = firstFrame * 1000;
        state.counters["openAboveBeforeMiB"] = openPeak - before;
        state.counters["scrolledAboveBeforeMiB"] = peak - before;
        state.counters["fetchedBeforeScroll"] = fetchedBeforeScroll;
        state.counters["wheelP95Ms"] = wheel.at(0.95);
        state.counters["flingP95Ms"] = fling.at(0.95);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_Gallery_LargeRemoteCatalogue)->Arg(10'000)->Arg(50'000)->Iterations(1)->Unit(benchmark::kSecond);

void BM_Gallery_CatalogueAtRest(benchmark::State& state) {
    const int count = int(state.range(0));
    const auto top = std::filesystem::temp_directory_path() / ("tessaly-gallery-at-rest-" + std::to_string(getpid()));
    // As deep as the application's folder in a home: each wallpaper keeps the path of its file.
    const auto folder = top / ".local/share/tessaly/Wallpapers";
    std::filesystem::remove_all(top);
    LoopbackCatalogue server(count, "", true);
    for (auto _ : state) {
        MainLoop loop;
        UserDefaults defaults{"gallery-at-rest-bench"};
        WeatherSettings weather{defaults};
        const auto presence = FilePresence::make(loop);
        auto thumbnails = ThumbnailCache::make(&loop, platform::IsolatedDecoder::makeForThisProgram(), presence);
        // What the bench's own server made (its catalogue's text stays: 28 MB of it with 100,000)
        // is given back before the library starts.
        malloc_trim(0);
        const double before = residentMiB();
        auto library = serverLibrary(loop, server, folder, presence);
        auto wallpaper = WallpaperSettings::make(loop, *library, defaults);
        auto desk = std::make_shared<WallpaperDesk>(wallpaper, library, [] { return std::vector<std::string>{"main"}; });
        if (!takeCatalogue(loop, *library, count)) {
            state.SkipWithError("the library did not take the catalogue in");
            return;
        }
        loop.runFor(0.2);
        const double taken = residentMiB();
        const double heapTaken = heapInUseMiB();
        Bitmap bitmap{int(kSize.width * kScale), int(kSize.height * kScale)};
        BlurCache blurs;
        Canvas canvas{bitmap, &blurs};
        canvas.scale(kScale, kScale);
        auto host = galleryHost(loop, weather, wallpaper, *library, thumbnails.get(), desk);
        host->draw(canvas);
        // At rest: what landed is drawn and nothing moves for two seconds.
        for (const double until = bench::wallClock() + 2; bench::wallClock() < until;) {
            loop.runFor(0.1);
            host->drawDamage(canvas);
        }
        const double atRest = residentMiB();
        const double heapInUse = heapInUseMiB();
        std::printf("%d wallpapers (%.1f MB of catalogue): %.0f MiB resident at rest with the gallery open "
                    "(%.0f MiB before the library, %+.0f MiB), %.0f MiB of heap blocks in use; once taken in, "
                    "before the gallery opened: %.0f MiB resident, %.0f MiB of heap blocks in use\n",
                    count, double(server.catalogueBytes()) / 1e6, atRest, before, atRest - before, heapInUse, taken,
                    heapTaken);
        state.counters["atRestMiB"] = atRest;
        state.counters["aboveBeforeMiB"] = atRest - before;
        state.counters["heapInUseMiB"] = heapInUse;
    }
    std::filesystem::remove_all(top);
}
BENCHMARK(BM_Gallery_CatalogueAtRest)->Arg(10'000)->Arg(50'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
