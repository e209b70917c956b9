/*
 * Hosts the Weather page in a window of the virtual server and steps a manual main loop to check
 * that its preview animates there, that the particle readout follows it and that drawing stops
 * once the page is gone. Time passes only through `advance`, so each test decides how long the
 * weather runs. Results are judged from outside the page: by the window's draw count and by the
 * text records in its display list.
 */
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/UI/HostingWindow.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/Windowing/CompositeRequest.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "TessalyApp/Settings/WeatherPage.hpp"
#include "tests/TessalyApp/Settings/SettingsPageFixture.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using namespace platform;

// The Weather page in a window of the virtual server, its preview paced by the window.
struct LiveWeatherPage : SettingsPageFixture {
    NotificationCenter centre;
    std::shared_ptr<VirtualWindowServer> server = VirtualWindowServer::make(scope.loop(), centre);
    std::shared_ptr<HostingWindow> hosting;
    std::shared_ptr<bool> showsPage = std::make_shared<bool>(true);

    LiveWeatherPage() {
        std::weak_ptr<HostingWindow> weak;
        auto holder = std::make_shared<std::weak_ptr<HostingWindow>>();
        // The page needs its host before the window that will hold it exists, so the lambda looks
        // through a shared weak pointer that is filled in once `make` has returned; until then it
        // answers null. Being weak, it does not make the page an owner of its own window.
        const PreviewHost host{.server = server, .window = [holder]() -> std::shared_ptr<Window> {
                                   const auto window = holder->lock();
                                   return window ? window->window() : nullptr;
                               }};
        hosting = HostingWindow::make(server, {100, 100, 824, 744}, root(host), {.styleMask = WindowStyle::kTitled});
        *holder = hosting;
        this->host = host;
        hosting->window()->makeKeyAndOrderFront();
        scope.loop().runPending();
    }

    AnyView root(PreviewHost host) {
        return WeatherPage{.settings = settings,
                           .wallpaper = *wallpaper,
                           .tab = WeatherTab::controls,
                           .sound = sound,
                           .center = center,
                           .host = std::move(host)};
    }

    std::vector<std::string> texts() {
        std::vector<std::string> found;
        for (const auto& record : hosting->host().displayList().records)
            if (const auto* text = std::get_if<TextRecord>(&record)) found.push_back(text->text);
        return found;
    }

    // The readout after "Particles".
    int particles() {
        const auto all = texts();
        // The number is taken from the text record directly after the label, so the two must stay
        // neighbours in draw order. A label that is absent or comes last gives -1, which fails the
        // tests' "greater than 0" checks.
        for (std::size_t i = 0; i + 1 < all.size(); ++i)
            if (all[i] == "Particles") return std::stoi(all[i + 1]);
        return -1;
    }

    PreviewHost host;
};

TEST(LiveWeatherPage, ThePreviewRunsInTheWindowAndTheDeckReadsIt) {
    LiveWeatherPage page;
    page.settings.setRainAmount(1);
    const int before = page.hosting->drawCount();
    page.scope.loop().advance(1.5);
    EXPECT_GT(page.particles(), 0);
    EXPECT_GT(page.hosting->drawCount(), before + 10) << "redrawn while the weather moves";
    if (const char* folder = std::getenv("TESSALY_PAGE_PICTURES")) {
        CompositeRequest request;
        request.displayID = VirtualWindowServer::kDefaultDisplayID;
        writeImageFile(std::filesystem::path(folder) / "weather-live-screen.png", *page.server->composite(request),
                       ImageFormat::png);
    }

    // Leaving the page stops the poll: the numbers keep their last values.
    page.hosting->setRoot(Text("elsewhere"));
    // The swap itself causes drawing, so it gets 0.3 seconds to settle before the count is taken;
    // the second after that must add nothing.
    page.scope.loop().advance(0.3);
    const int drawn = page.hosting->drawCount();
    page.scope.loop().advance(1);
    EXPECT_EQ(page.hosting->drawCount(), drawn) << "nothing left that draws";
}

TEST(LiveWeatherPage, SettingsReachThePreviewAtOnce) {
    LiveWeatherPage page;
    page.scope.loop().advance(1);
    const int raining = page.particles();
    EXPECT_GT(raining, 0);
    page.settings.setRainOn(false);
    page.scope.loop().advance(3);
    // Drops already falling may linger, so the bound is a quarter after three seconds, not zero:
    // from 400 particles, fewer than 100 may be left.
    EXPECT_LT(page.particles(), raining / 4);
}

} // namespace
} // namespace tessaly
