#pragma once

#include <functional>
#include <memory>

namespace tessaly::platform {
class HostingWindow;
class UrlOpener;
class WindowServer;
} // namespace tessaly::platform

namespace tessaly {

class AppUpdater;
class UpdateModel;

// Owns the small floating update window: creates it on the first show, sizes it to the step
// (620 x 640 for the tall steps, 288 for the short ones) with its top edge fixed, colours it,
// and reports when it opens and closes. Main thread only.
class UpdateWindowController final : public std::enable_shared_from_this<UpdateWindowController> {
public:
    static constexpr double kWidth = 620;
    static constexpr double kTallHeight = 640;
    static constexpr double kShortHeight = 288;

    explicit UpdateWindowController(std::shared_ptr<platform::WindowServer> server = nullptr);
    ~UpdateWindowController();

    // The window server windows are made on; set once by the shell before the first show.
    void setServer(std::shared_ptr<platform::WindowServer> server) { mServer = std::move(server); }
    const std::shared_ptr<platform::WindowServer>& server() const { return mServer; }
    // The updater the window's switch reads and writes; none draws the switch off and disabled.
    // Held weakly: the updater owns this controller through its user driver.
    void setUpdater(const std::shared_ptr<AppUpdater>& updater) { mUpdater = updater; }
    void setUrlOpener(std::shared_ptr<platform::UrlOpener> opener) { mOpener = std::move(opener); }

    // Shows `model`, making the window when there is none; `focus` also activates the
    // application and makes the window key.
    void show(const std::shared_ptr<UpdateModel>& model, bool focus);
    // The window's close: drops the window, tells onOpenChange(false), then onClose().
    void windowWillClose();

    const std::shared_ptr<platform::HostingWindow>& window() const { return mWindow; }
    const std::shared_ptr<UpdateModel>& shownModel() const { return mModel; }

    std::function<void()> onClose;
    std::function<void(bool)> onOpenChange;
    std::function<bool()> isDark = [] { return false; };

private:
    std::shared_ptr<platform::WindowServer> mServer;
    std::weak_ptr<AppUpdater> mUpdater;
    std::shared_ptr<platform::UrlOpener> mOpener;
    std::shared_ptr<platform::HostingWindow> mWindow;
    std::shared_ptr<UpdateModel> mModel;
};

} // namespace tessaly
