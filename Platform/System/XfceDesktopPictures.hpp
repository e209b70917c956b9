#pragma once

#include "Platform/System/DesktopPictures.hpp"

#include <memory>

namespace tessaly::platform {

class WindowServer;

// Xfce's desktop backdrop, through its settings tool (xfconf-query, channel "xfce4-desktop"): the
// "last-image" property of each monitor's workspaces ("/backdrop/screen0/monitor<NAME>/
// workspace<N>/last-image"). A screen is matched to its monitor by its name; when no property
// names it, every backdrop is its. Commands run with argument vectors, never through a shell.
class XfceDesktopPictures final : public DesktopPictures {
public:
    XfceDesktopPictures(std::shared_ptr<WindowServer> server,
                        std::filesystem::path tool = "/usr/bin/xfconf-query");
    std::vector<std::string> screenKeys() const override;
    std::optional<std::filesystem::path> picture(const std::string& screenKey) const override;
    DesktopPictureOptions options(const std::string& screenKey) const override;
    void set(const std::filesystem::path& picture, const DesktopPictureOptions& options,
             const std::string& screenKey) override;
    std::string routeName() const override { return "Xfce's desktop backdrop"; }

private:
    std::vector<std::string> properties(const std::string& screenKey) const;

    std::shared_ptr<WindowServer> mServer;
    std::filesystem::path mTool;
};

} // namespace tessaly::platform
