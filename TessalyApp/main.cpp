#include "Platform/Foundation/DistributedNotificationCenter.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Foundation/ProgramAnswer.hpp"
#include "Platform/Foundation/RunContext.hpp"
#include "Platform/Foundation/StallWatchdog.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/GpuProbe.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Font.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"
#include "Platform/System/SingleInstance.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/WindowServerFactory.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"
#include "TessalyApp/AppDelegate.hpp"
#include "TessalyApp/AppEnvironment.hpp"
#include "TessalyApp/AppResources.hpp"
#include "TessalyApp/AppWindowServer.hpp"
#include "TessalyApp/CommandLine.hpp"
#include "TessalyApp/LockScreen/LockScreenSaver.hpp"
#include "TessalyApp/LockScreen/LockScreenSettings.hpp"
#include "TessalyApp/SettingsWindow/SettingsWindowController.hpp"
#include "TessalyApp/Snapshots/SnapshotDesk.hpp"
#include "TessalyApp/Snapshots/SnapshotModes.hpp"
#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"
#include "TessalyEngine/Scenes/ScenePreparation.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <pthread.h>
#include <thread>
#include <string>
#include <utility>
#include <vector>

namespace {

// A main-loop turn longer than this is a stall.
constexpr double kStallSeconds = 2.0;

// The process-wide globals: the arguments and, on a normal launch, the one delegate.
std::vector<std::string> arguments;
std::shared_ptr<tessaly::AppDelegate> delegate;

// Finds the application's resources and loads its strings; false, with the reason told on
// standard error, when that fails.
bool loadResources() {
    try {
        tessaly::AppResources::folder();
        tessaly::AppResources::loadMainStringTable();
        return true;
    } catch (const std::exception& error) {
        std::cerr << "tessaly: " << error.what() << '\n';
        return false;
    }
}

} // namespace

int main(int argc, char** argv) {
    using namespace tessaly;
    arguments.assign(argv, argv + argc);

    if (const auto status = CommandLine::answerInformational(arguments, std::cout, std::cerr)) return *status;
    // Scenes first drawn on a CPU rasteriser are prepared by a program of our own first.
    ScenePreparation::useProgramBesideThisOne();
    if (const auto saver = LockScreenSaver::request(arguments, std::getenv("XSCREENSAVER_WINDOW"))) {
        // A screen locker's saver: no single instance, no settings written, only drawing.
        if (!saver->problem.empty()) {
            std::cerr << "tessaly: " << saver->problem << '\n';
            return 2;
        }
        if (!loadResources()) return 1;
        LockScreenSettings settings(platform::UserDefaults::standard());
        const int status = LockScreenSaver::run(*saver, platform::MainLoop::shared(), settings,
                                                platform::IsolatedDecoder::makeForThisProgram());
        platform::GpuDevice::endBackgroundWork();
        return status;
    }
    if (const auto request = CommandLine::snapshot(arguments)) {
        // A documentation mode runs instead of the launch, on a defaults domain of its own, as on
        // the moment the environment names, if it names one.
        std::optional<double> date;
        if (const char* text = std::getenv(SnapshotModes::kDateVariable); text && *text) {
            date = SnapshotModes::parseDate(text);
            if (!date) {
                std::cerr << CommandLine::failurePrefix(request->mode) << SnapshotModes::kDateVariable << "=" << text
                          << " is not a moment as YYYY-MM-DDTHH:MM:SSZ\n";
                return 2;
            }
        }
        std::optional<ScratchDefaults> scratch;
        try {
            scratch.emplace();
            AppResources::folder();
            AppResources::loadMainStringTable();
        } catch (const std::exception& error) {
            std::cerr << CommandLine::failurePrefix(request->mode) << error.what() << '\n';
            return 1;
        }
        static platform::NotificationCenter notifications;
        auto& loop = platform::MainLoop::shared();
        platform::DistributedNotificationCenter distributed(scratch->folder() / "notifications", loop);
        // The pictures' desk makes the delegate through this, over the desk's own environment; it
        // is never launched.
        const auto makeApp = [](AppEnvironment environment) {
            const auto made = AppDelegate::make(std::move(environment));
            auto* app = made.get();
            return SnapshotApp{.owner = made,
                               .environment = &app->environment(),
                               .settingsPages = [app] { return app->settingsPages(); },
                               .setPictureStills = [app](SceneStillSource stills) {
                                   app->setPictureStills(std::move(stills));
                               }};
        };
        SnapshotModes::install({.loop = loop, .notifications = notifications, .distributed = distributed},
                               platform::IsolatedDecoder::makeForThisProgram(), scratch->folder(), makeApp, date);
        const int status = CommandLine::runSnapshot(*request, std::cout, std::cerr);
        SnapshotModes::uninstall();
        platform::GpuDevice::endBackgroundWork();
        return status;
    }

    // SIGINT and SIGTERM end the application through its termination work. They are blocked
    // first, before loading anything and before any thread starts, so a signal that arrives
    // while the application starts waits for the thread below instead of ending the process.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // One tessaly per session: a later launch hands its requests to the running one and ends.
    auto& loop = platform::MainLoop::shared();
    std::vector<std::string> requests;
    if (CommandLine::contains(arguments, "--settings")) requests.emplace_back("settings");
    if (CommandLine::contains(arguments, "--tour")) requests.emplace_back("tour");
    const auto instance = platform::SingleInstance::claim(
        loop, std::string(CommandLine::kBusName), requests,
        {.activate = {},
         .action = [](const std::string& action) {
             if (!delegate) return;
             if (action == "settings") delegate->openSettings();
             else if (action == "tour") delegate->showTour();
         }});
    if (instance->role() == platform::SingleInstance::Role::handedOver) return 0;

    if (!loadResources()) return 1;
    // The fonts are read while the application starts, before any window sets text. Unless the
    // settings window is to open now, the faces of its fonts are found for the main thread
    // meanwhile: a later opening, asked of the running application, then starts none of the
    // threads that find them. An opening now asks for them itself as the window is made: on a busy
    // machine the loading thread, starting them all alongside the rest of the start, kept the
    // window waiting longer. So is the desktop's layout of window buttons read when the window is
    // to open.
    const bool opensSettings = CommandLine::contains(arguments, "--settings");
    platform::loadFontsInBackground(opensSettings ? std::vector<platform::Font>{} : SettingsWindowController::fonts());
    const auto buttonLayout = opensSettings ? WindowButtonLayout::readAhead(loop) : WindowButtonLayout::Sources{};
    // On a desktop, two more pieces of the start that need nothing of the rest are done on a
    // thread meanwhile: whether the GPU draws in hardware (EGL's driver is loaded to tell; the
    // weather asks as it starts) and the window icons, which the window server takes on a turn
    // of the loop. The future waits for the thread before main returns, while what it uses
    // still lives.
    std::future<void> aheadOfLaunch;
    if (platform::windowServerChoice() != platform::WindowServerChoice::virtualServer &&
        (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")))
        aheadOfLaunch = std::async(std::launch::async, [loop = loop.handle()] {
            (void)platform::hasHardwareGpu();
            loop.async([icons = appWindowIcons()]() mutable {
                if (delegate) setAppWindowIcons(*delegate->environment().server, std::move(icons));
            });
        });

    // The run-time context, made here once and handed down: the process's main loop, the
    // application's notification centre and this process's end of the cross-process
    // notifications. Everything below takes them as arguments.
    static platform::NotificationCenter notifications;
    static platform::DistributedNotificationCenter distributed(
        platform::DistributedNotificationCenter::defaultFolder(), loop);
    const platform::RunContext context{.loop = loop, .notifications = notifications,
                                       .distributed = distributed};
    std::optional<AppEnvironment> made;
    try {
        made.emplace(makeAppEnvironment(context));
    } catch (const UnreachableDisplay& unreachable) {
        std::cerr << "tessaly: " << unreachable.what() << '\n';
        return 1;
    }
    auto environment = std::move(*made);
    made.reset();
    // The gallery's pictures take their sampled copies with them when they go.
    environment.thumbnails->setOnRelease([server = std::weak_ptr(environment.server)] {
        if (auto shown = server.lock()) shown->sampledPictures().dropGone();
    });
    if (dynamic_cast<platform::VirtualWindowServer*>(environment.server.get()))
        std::cerr << "tessaly: running on the virtual window server (headless); nothing shows on screen\n";
    delegate = AppDelegate::make(std::move(environment));
    delegate->environment().server->setActivationPolicy(platform::ActivationPolicy::accessory);
    // Launching finishes on the loop's first turn, before the requests of the command line.
    loop.async([] { delegate->applicationDidFinishLaunching(); });
    if (opensSettings) loop.async([buttonLayout] { delegate->openSettings(buttonLayout); });
    if (CommandLine::contains(arguments, "--tour")) loop.after(0.8, [] { delegate->showTour(); });

    // The desktop's window server went away (the X server ended): quit as on SIGTERM, with the
    // termination work done, and end with status 1. Should that work hang on what is gone, the
    // process ends anyway a few seconds later.
    bool disconnected = false;
    const auto disconnection = notifications.addObserver(
        std::string(platform::WorkspaceNotifications::kWindowServerDidDisconnect), nullptr,
        [&disconnected](const platform::Notification&) {
            if (std::exchange(disconnected, true)) return;
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::seconds(5));
                std::_Exit(1);
            }).detach();
            delegate->terminate();
        });

    // The thread is never joined: it reaches the loop through a handle, so a signal that comes
    // once the loop has ended (while the process exits) is dropped.
    std::thread([signals, loop = loop.handle()]() mutable {
        int received = 0;
        sigwait(&signals, &received);
        loop.async([] {
            if (delegate) delegate->terminate();
        });
    }).detach();

    // A turn of the main loop that holds it for seconds is a freeze the user sees: where asked
    // for, it is logged with the main thread's stack.
    if (platform::StallWatchdog::isWanted()) loop.watchStalls(kStallSeconds);
    loop.run();
    delegate.reset();
    // Whatever way the loop ended, the helper programs still running end with us.
    platform::ProgramAnswer::endAll();
    // The GPU's own threads end before the exit tears the driver down under them: a shader
    // compile under way is finished, the rest dropped.
    platform::GpuDevice::endBackgroundWork();
    return disconnected ? 1 : 0;
}
