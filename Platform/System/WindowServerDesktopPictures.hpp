#pragma once

#include "Platform/System/DesktopPictures.hpp"
#include "Platform/Windowing/Screen.hpp"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {

class WindowServer;

// The window server's desktop pictures. It keeps no display options of its own, so the options
// last set for a screen are remembered here for the length of the process.
class WindowServerDesktopPictures final : public DesktopPictures {
public:
    explicit WindowServerDesktopPictures(std::shared_ptr<WindowServer> server);
    std::vector<std::string> screenKeys() const override;
    std::optional<std::filesystem::path> picture(const std::string& screenKey) const override;
    DesktopPictureOptions options(const std::string& screenKey) const override;
    void set(const std::filesystem::path& picture, const DesktopPictureOptions& options,
             const std::string& screenKey) override;

    // A screen's key: its display's UUID, else (a monitor without an EDID: Xvfb, VNC, a virtual
    // machine) its name, as the window server and the display settings key it; a name of blanks
    // alone (an output KWin leaves unnamed) gives way to the screen's place. Empty for a screen
    // with neither.
    static std::string keyOf(const Screen& screen);
    // How the key of a screen known by its place begins.
    static constexpr std::string_view kPlacedKeyStart = "output at ";
    // The keys of the server's screens that have one, in its screen order.
    static std::vector<std::string> keysOf(const std::vector<Screen>& screens);
    // The screen whose key is `key`, if the server has one.
    static std::optional<Screen> screenWithKey(const WindowServer& server, const std::string& key);

private:
    std::shared_ptr<WindowServer> mServer;
    std::map<std::string, DesktopPictureOptions, std::less<>> mOptions;
};

} // namespace tessaly::platform
