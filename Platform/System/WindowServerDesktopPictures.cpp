/*
 * Reads and sets desktop pictures through the window server, addressing each screen by a text key
 * made from the screen's own data. Each call looks the key up among the server's current screens,
 * so no Screen is kept between calls and one that is gone simply stops matching. Only the display
 * options are stored here, under the same keys.
 */
#include "Platform/System/WindowServerDesktopPictures.hpp"

#include "Platform/Windowing/WindowServer.hpp"

#include <cmath>

namespace tessaly::platform {

// A blank-named output at x 1920.4, y 0 gets the key "output at 1920,0", so moving it gives it
// another key.
std::string WindowServerDesktopPictures::keyOf(const Screen& screen) {
    if (!screen.uuid.empty()) return screen.uuid;
    // A name of blanks alone (KWin leaves an output without one as a space) names no output: two
    // of them would share it. Such an output is known by where it stands.
    if (screen.localizedName.find_first_not_of(" \t") == std::string::npos && !screen.localizedName.empty())
        return std::string(kPlacedKeyStart) + std::to_string(std::lround(screen.frame.x)) + "," + std::to_string(std::lround(screen.frame.y));
    // This may be empty, which means the screen cannot be addressed: keysOf() leaves it out.
    return screen.localizedName;
}

std::vector<std::string> WindowServerDesktopPictures::keysOf(const std::vector<Screen>& screens) {
    std::vector<std::string> keys;
    for (const auto& screen : screens)
        if (auto key = keyOf(screen); !key.empty()) keys.push_back(std::move(key));
    return keys;
}

std::optional<Screen> WindowServerDesktopPictures::screenWithKey(const WindowServer& server,
                                                                const std::string& key) {
    // Without this test an empty key would match the first screen that has no key.
    if (key.empty()) return std::nullopt;
    // When two screens share a key, the first in the server's order is the one found.
    for (const auto& screen : server.screens())
        if (keyOf(screen) == key) return screen;
    return std::nullopt;
}

WindowServerDesktopPictures::WindowServerDesktopPictures(std::shared_ptr<WindowServer> server)
    : mServer(std::move(server)) {}

std::vector<std::string> WindowServerDesktopPictures::screenKeys() const {
    return keysOf(mServer->screens());
}

std::optional<std::filesystem::path>
WindowServerDesktopPictures::picture(const std::string& screenKey) const {
    const auto screen = screenWithKey(*mServer, screenKey);
    if (!screen) return std::nullopt;
    const auto url = mServer->desktopImageURL(*screen);
    if (!url || url->empty()) return std::nullopt;
    return std::filesystem::path(*url);
}

DesktopPictureOptions WindowServerDesktopPictures::options(const std::string& screenKey) const {
    // Options of an absent screen are withheld but not erased, so they return when a screen with
    // that key does.
    if (!screenWithKey(*mServer, screenKey)) return {};
    const auto known = mOptions.find(screenKey);
    return known == mOptions.end() ? DesktopPictureOptions{} : known->second;
}

void WindowServerDesktopPictures::set(const std::filesystem::path& picture,
                                      const DesktopPictureOptions& options,
                                      const std::string& screenKey) {
    const auto screen = screenWithKey(*mServer, screenKey);
    if (!screen) return;
    if (!mServer->setDesktopImageURL(picture.string(), *screen))
        throw DesktopPictureError("the desktop refused " + picture.string());
    // Reached only once the server has taken the picture, so a refusal leaves the earlier options
    // in place.
    mOptions[screenKey] = options;
}

} // namespace tessaly::platform
