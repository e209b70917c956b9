#pragma once

#include "Platform/System/DesktopPictures.hpp"

#include <functional>
#include <memory>

namespace tessaly::platform {

class DesktopPicturesMonitor;
class WindowServer;

// Xfce's desktop backdrop, through its settings tool (xfconf-query, channel "xfce4-desktop"): the
// "last-image" property of each monitor's workspaces ("/backdrop/screen0/monitor<NAME>/
// workspace<N>/last-image"). A screen is matched to its monitor by its name; when no property
// names it, every backdrop is its. Commands run with argument vectors, never through a shell.
class XfceDesktopPictures final : public DesktopPictures {
public:
    XfceDesktopPictures(std::shared_ptr<WindowServer> server,
                        std::filesystem::path tool = "/usr/bin/xfconf-query");
    ~XfceDesktopPictures() override;
    std::vector<std::string> screenKeys() const override;
    std::optional<std::filesystem::path> picture(const std::string& screenKey) const override;
    DesktopPictureOptions options(const std::string& screenKey) const override;
    void set(const std::filesystem::path& picture, const DesktopPictureOptions& options,
             const std::string& screenKey) override;
    std::string routeName() const override { return "Xfce's desktop backdrop"; }
    // Follows "xfconf-query -m" of the desktop's channel: "set: <property>" per change, of a
    // backdrop's "last-image" for its picture.
    void watch(const MainLoopHandle& loop, std::function<void()> changed) override;

private:
    std::vector<std::string> properties(const std::string& screenKey) const;

    std::shared_ptr<WindowServer> mServer;
    std::filesystem::path mTool;
    std::unique_ptr<DesktopPicturesMonitor> mMonitor;
};

} // namespace tessaly::platform
