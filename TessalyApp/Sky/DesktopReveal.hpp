#pragma once

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/ObserverToken.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace tessaly::platform {
class WindowServer;
}

namespace tessaly {

// Clears the view onto the desktop: hides every other ordinary application with a normal window
// on screen, remembers which, and shows them again at once or one after another. Quitting shows
// everything again. Main thread only.
class DesktopReveal final : public std::enable_shared_from_this<DesktopReveal> {
public:
    static constexpr double kStep = 0.12;
    // Posted on the default notification centre when the application is about to end.
    static constexpr std::string_view kWillTerminate = "NSApplicationWillTerminateNotification";

    struct Window {
        std::int32_t pid = 0;
        int layer = 0;
        bool operator==(const Window&) const = default;
    };

    static std::shared_ptr<DesktopReveal> make(std::shared_ptr<platform::WindowServer> server);

    void reveal();
    void restore(bool staggered);

    // The on-screen windows without desktop elements, front to back.
    static std::vector<Window> windowsOnScreen(const platform::WindowServer& server);
    // The owners of normal-layer windows other than `own`, front to back, each once.
    static std::vector<std::int32_t> appsToHide(const std::vector<Window>& windows, std::int32_t own);

    const std::vector<std::int32_t>& hidden() const { return mHidden; }
    bool isReturning() const { return !mReturning.empty(); }

    explicit DesktopReveal(std::shared_ptr<platform::WindowServer> server); // use make()

private:
    void cancelSteps();
    void show(std::int32_t pid);

    std::shared_ptr<platform::WindowServer> mServer;
    std::vector<std::int32_t> mHidden;
    std::vector<platform::ScheduledWork> mReturning;
    platform::ObserverToken mQuitObserver;
};

} // namespace tessaly
