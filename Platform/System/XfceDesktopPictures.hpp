#pragma once

#include "Platform/System/DesktopPictures.hpp"

#include <functional>
#include <memory>

namespace tessaly::platform {

class AskedDesktopPictures;
class DesktopPicturesMonitor;
class WindowServer;

// Xfce's desktop backdrop, through its settings tool (xfconf-query, channel "xfce4-desktop"): the
// "last-image" property of each monitor's workspaces ("/backdrop/screen0/monitor<NAME>/
// workspace<N>/last-image"). A screen is matched to its monitor by its name; when no property
// names it, every backdrop is its. Commands run with argument vectors, never through a shell. A
// screen's picture is read without waiting for the tool (AskedDesktopPictures): the last answer,
// asked again in the background once it is old.
class XfceDesktopPictures final : public DesktopPictures {
public:
    // `tool` empty: "xfconf-query" found on PATH.
    XfceDesktopPictures(std::shared_ptr<WindowServer> server, std::filesystem::path tool = {});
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
    // Whether the tool has answered what the screen's picture is (picture() gives none until then).
    bool hasAnswer(const std::string& screenKey) const;

private:
    // The picture read as the tool's listing and properties say, each asked of it as a child
    // without waiting: `done` gets it on the loop; no value where the tool does not say (in time).
    void askPicture(const std::string& screenKey, std::function<void(std::optional<std::filesystem::path>)> done) const;
    std::vector<std::string> properties(const std::string& screenKey) const;
    // The "last-image" properties of a monitor (a screen's name) in the tool's listing, in the
    // order they are read.
    static std::vector<std::string> propertiesIn(const std::string& listing, const std::string& monitorName);

    std::shared_ptr<WindowServer> mServer;
    std::filesystem::path mTool;
    std::unique_ptr<AskedDesktopPictures> mAsked;
    std::unique_ptr<DesktopPicturesMonitor> mMonitor;
};

} // namespace tessaly::platform
