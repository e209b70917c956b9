/*
 * Hides other applications through the window server and brings them back. reveal() records in
 * mHidden the processes it hid itself, front to back, and restore() shows them at once or by timed
 * steps held in mReturning. Both lists filled means that a return is under way; mHidden alone
 * means that the desktop is revealed.
 */
#include "TessalyApp/Sky/DesktopReveal.hpp"

#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Windowing/WindowServer.hpp"

#include <algorithm>
#include <ranges>

namespace tessaly {

DesktopReveal::DesktopReveal(std::shared_ptr<platform::WindowServer> server) : mServer(std::move(server)) {}

std::shared_ptr<DesktopReveal> DesktopReveal::make(std::shared_ptr<platform::WindowServer> server) {
    auto reveal = std::make_shared<DesktopReveal>(std::move(server));
    // A strong pointer in the callback would keep the object alive for as long as the observer is
    // registered.
    std::weak_ptr<DesktopReveal> weak = reveal;
    reveal->mQuitObserver = reveal->mServer->notificationCenter().addObserver(
        std::string(kWillTerminate), nullptr, [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->restore(false);
        });
    return reveal;
}

std::vector<DesktopReveal::Window> DesktopReveal::windowsOnScreen(const platform::WindowServer& server) {
    std::vector<Window> result;
    const auto list = server.windowList({.onScreenOnly = true, .excludeDesktopElements = true});
    if (!list) return result;
    for (const auto& info : *list)
        if (info.ownerPID && info.layer) result.push_back({.pid = *info.ownerPID, .layer = *info.layer});
    return result;
}

std::vector<std::int32_t> DesktopReveal::appsToHide(const std::vector<Window>& windows, std::int32_t own) {
    std::vector<std::int32_t> result;
    // With own process 9, windows of 7, 9, 7 and 4 on layer 0 give {7, 4}.
    for (const auto& window : windows)
        if (window.layer == 0 && window.pid != own && std::ranges::find(result, window.pid) == result.end())
            result.push_back(window.pid);
    return result;
}

void DesktopReveal::cancelSteps() {
    for (auto& step : mReturning) step.cancel();
    mReturning.clear();
}

void DesktopReveal::show(std::int32_t pid) {
    // The process may have ended while it was hidden.
    if (mServer->runningApplication(pid)) mServer->unhideApplication(pid);
}

void DesktopReveal::reveal() {
    // A return is under way: mHidden stays complete until the last step, so the applications
    // already shown are hidden again too.
    if (!mReturning.empty()) {
        cancelSteps();
        for (const auto pid : mHidden)
            if (mServer->runningApplication(pid)) mServer->hideApplication(pid);
        return;
    }
    // A second scan would skip the applications already hidden and lose them from the list.
    if (!mHidden.empty()) return;
    std::vector<std::int32_t> hidden;
    for (const auto pid : appsToHide(windowsOnScreen(*mServer), mServer->processIdentifier())) {
        const auto app = mServer->runningApplication(pid);
        // An application that was hidden beforehand is not recorded, so restore() leaves it
        // hidden.
        if (!app || app->activationPolicy != platform::ActivationPolicy::regular || app->isHidden) continue;
        if (mServer->hideApplication(pid)) hidden.push_back(pid);
    }
    mHidden = std::move(hidden);
}

void DesktopReveal::restore(bool staggered) {
    if (mHidden.empty()) return;
    // A staggered return is not restarted, but an immediate one cuts it short.
    if (staggered && !mReturning.empty()) return;
    cancelSteps();
    const std::vector<std::int32_t> order(mHidden.rbegin(), mHidden.rend());
    if (!staggered) {
        for (const auto pid : order) show(pid);
        mHidden.clear();
        return;
    }
    std::weak_ptr<DesktopReveal> weak = weak_from_this();
    auto& loop = mServer->mainLoop();
    // Hidden {7, 9, 4} returns as 4 at once, 9 after 0.12 s and 7 after 0.24 s.
    for (std::size_t i = 0; i < order.size(); ++i) {
        const bool last = i + 1 == order.size();
        const auto pid = order[i];
        mReturning.push_back(loop.after(static_cast<double>(i) * kStep, [weak, pid, last] {
            auto self = weak.lock();
            if (!self) return;
            self->show(pid);
            if (last) {
                self->mHidden.clear();
                self->mReturning.clear();
            }
        }));
    }
}

} // namespace tessaly
