#include "Platform/System/WindowServerDesktopPictures.hpp"

#include "Platform/Windowing/WindowServer.hpp"

namespace tessaly::platform {

std::optional<Screen> WindowServerDesktopPictures::screenWithKey(const WindowServer& server,
                                                                const std::string& key) {
    for (const auto& screen : server.screens())
        if (!screen.uuid.empty() && screen.uuid == key) return screen;
    return std::nullopt;
}

WindowServerDesktopPictures::WindowServerDesktopPictures(std::shared_ptr<WindowServer> server)
    : mServer(std::move(server)) {}

std::vector<std::string> WindowServerDesktopPictures::screenKeys() const {
    std::vector<std::string> keys;
    for (const auto& screen : mServer->screens())
        if (!screen.uuid.empty()) keys.push_back(screen.uuid);
    return keys;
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
    mOptions[screenKey] = options;
}

} // namespace tessaly::platform
