/*
 * Plays a desktop held in memory. The connected list gives order and presence, the screens map
 * gives the contents, and connectedScreen joins the two for the getters and set, so a key missing
 * from either reads as an absent screen.
 */
#include "Platform/System/RecordingDesktopPictures.hpp"

#include <algorithm>

namespace tessaly::platform {

// Connecting again keeps the key's place in the order and its refuses flag, but replaces picture
// and options.
void RecordingDesktopPictures::connect(const std::string& key,
                                       std::optional<std::filesystem::path> picture,
                                       DesktopPictureOptions options) {
    if (std::ranges::find(connected, key) == connected.end()) connected.push_back(key);
    auto& screen = screens[key];
    screen.picture = std::move(picture);
    screen.options = std::move(options);
}

void RecordingDesktopPictures::disconnect(const std::string& key) {
    // The map entry stays, so a refusal set on the screen still holds when it is connected again.
    std::erase(connected, key);
}

const RecordingDesktopPictures::Screen*
RecordingDesktopPictures::connectedScreen(const std::string& key) const {
    if (std::ranges::find(connected, key) == connected.end()) return nullptr;
    const auto screen = screens.find(key);
    return screen == screens.end() ? nullptr : &screen->second;
}

std::optional<std::filesystem::path>
RecordingDesktopPictures::picture(const std::string& screenKey) const {
    const auto* screen = connectedScreen(screenKey);
    return screen ? screen->picture : std::nullopt;
}

DesktopPictureOptions RecordingDesktopPictures::options(const std::string& screenKey) const {
    const auto* screen = connectedScreen(screenKey);
    return screen ? screen->options : DesktopPictureOptions{};
}

void RecordingDesktopPictures::set(const std::filesystem::path& picture,
                                   const DesktopPictureOptions& options,
                                   const std::string& screenKey) {
    // An absent screen is ignored without an error or a log entry.
    if (!connectedScreen(screenKey)) return;
    auto& screen = screens[screenKey];
    // Throws before anything is stored, so a refused call changes neither the screen nor the log.
    if (screen.refuses) throw DesktopPictureError("refused " + picture.string());
    screen.picture = picture;
    screen.options = options;
    changes.push_back({.screenKey = screenKey, .picture = picture, .options = options});
}

} // namespace tessaly::platform
