#pragma once

#include "Platform/System/DesktopPictures.hpp"
#include "Platform/Windowing/Screen.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tessaly::platform {

class IsolatedDecoder;

// The desktop picture of X11 desktops without a settings service of their own (bare window
// managers, and every program that draws its desktop from the root window): the root window's
// background pixmap, named by the _XROOTPMAP_ID and ESETROOT_PMAP_ID properties that desktop
// programs and pseudo-transparent terminals read. Each screen's picture fills its part of the
// root, cropped to keep its proportions.
//
// The pixmap is made on a connection of its own that is closed with its resources kept
// (RetainPermanent), so it outlives tessaly; the one made before it is freed when a new one
// replaces it. handBack() puts back the pixmap and properties found before the first change and
// frees ours. The pictures (the user's files) are read with the picture decoder it is given. Main
// thread only.
class X11RootPixmapDesktopPictures final : public DesktopPictures {
public:
    using Screens = std::function<std::vector<Screen>()>;

    // `display` empty: the DISPLAY variable.
    X11RootPixmapDesktopPictures(Screens screens, std::shared_ptr<IsolatedDecoder> decoder, std::string display = {});
    ~X11RootPixmapDesktopPictures() override;

    std::vector<std::string> screenKeys() const override;
    // Never a value: the pixmap found before is not a file (handBack() puts it back).
    std::optional<std::filesystem::path> picture(const std::string& screenKey) const override;
    DesktopPictureOptions options(const std::string& screenKey) const override;
    void set(const std::filesystem::path& picture, const DesktopPictureOptions& options,
             const std::string& screenKey) override;
    void handBack() override;
    std::string routeName() const override { return "the X11 root window's picture"; }
    // Follows the root window's _XROOTPMAP_ID on a connection and a thread of its own: any
    // program that sets a picture (feh, xsetroot, a desktop) sets it.
    void watch(const MainLoopHandle& loop, std::function<void()> changed) override;

    // Whether the display can be reached (a root pixmap can be set).
    static bool isAvailable(const std::string& display = {});

private:
    void compose();

    Screens mScreens;
    std::shared_ptr<IsolatedDecoder> mDecoder;
    std::string mDisplay;
    std::map<std::string, std::filesystem::path> mPictures;
    // The properties' values before the first change (0: the property was absent).
    std::optional<std::pair<unsigned long, unsigned long>> mFound;
    unsigned long mOurs = 0; // our retained pixmap, 0 for none
    struct Watch;
    std::unique_ptr<Watch> mWatch;
};

} // namespace tessaly::platform
