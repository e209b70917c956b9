#pragma once

#include "Platform/System/DesktopPictures.hpp"

#include <functional>
#include <memory>
#include <string_view>

namespace tessaly::platform {

class AskedDesktopPictures;
class DesktopPicturesMonitor;
class WindowServer;

// Xfce's desktop backdrop, through its settings tool (xfconf-query, channel "xfce4-desktop"): the
// "last-image" property of each monitor's workspaces ("/backdrop/screen0/monitor<NAME>/
// workspace<N>/last-image"). A screen is matched to its monitor by its name; when no property
// names it, every backdrop is its. Commands run with argument vectors, never through a shell.
// A reading also gives each of the screen's properties with its value, under "xfceImages" (a
// dictionary of property to value), and those that are not there under "xfceAbsent"; a picture
// set with the first puts each back on its own property, and putBack() puts back both as they
// were (taking away again those that were not there).
//
// The tool is never waited for: every call to it runs as a child, one at a time in the order the
// calls were made (ProgramAnswer::CallSequence, each with its time limit), and answers through the loop.
// picture() gives the last answer (AskedDesktopPictures) or the picture set since; set() asks for
// the change and returns; readPicture() and setPicture() answer when the tool has.
class XfceDesktopPictures final : public DesktopPictures {
public:
    static constexpr std::string_view imagesKey = "xfceImages";
    static constexpr std::string_view absentKey = "xfceAbsent";
    // How long one call to the tool may take.
    static constexpr double kCallLimit = 10;

    // `tool` empty: "xfconf-query" found on PATH.
    XfceDesktopPictures(std::shared_ptr<WindowServer> server, std::filesystem::path tool = {});
    ~XfceDesktopPictures() override;
    std::vector<std::string> screenKeys() const override;
    std::optional<std::filesystem::path> picture(const std::string& screenKey) const override;
    DesktopPictureOptions options(const std::string& screenKey) const override;
    // Throws for a picture that is not a file; a refusal, known later, is logged.
    void set(const std::filesystem::path& picture, const DesktopPictureOptions& options,
             const std::string& screenKey) override;
    void readPicture(const std::string& screenKey, const MainLoopHandle& loop,
                     std::function<void(std::optional<DesktopPictureReading>)> answered) override;
    void setPicture(const std::filesystem::path& picture, const DesktopPictureOptions& options,
                    const std::string& screenKey, const MainLoopHandle& loop,
                    std::function<void(bool applied)> done) override;
    void putBack(const DesktopPictureReading& reading, const std::string& screenKey, const MainLoopHandle& loop,
                 std::function<void(bool applied)> done) override;
    void dropWaiting() override;
    std::string routeName() const override { return "Xfce's desktop backdrop"; }
    // Follows "xfconf-query -m" of the desktop's channel: "set: <property>" per change, of a
    // backdrop's "last-image" for its picture. While it runs, the pictures are asked again only
    // on its word.
    void watch(const MainLoopHandle& loop, std::function<void()> changed) override;
    // Whether the tool has answered what the screen's picture is (picture() gives none until then).
    bool hasAnswer(const std::string& screenKey) const;

private:
    struct Memory;
    // The "last-image" properties of a monitor (a screen's name) in the tool's listing, in the
    // order they are read.
    static std::vector<std::string> propertiesIn(const std::string& listing, const std::string& monitorName);

    std::shared_ptr<WindowServer> mServer;
    std::filesystem::path mTool;
    std::shared_ptr<Memory> mMemory;
    std::unique_ptr<DesktopPicturesMonitor> mMonitor;
};

} // namespace tessaly::platform
