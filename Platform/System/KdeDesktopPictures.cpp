#include "Platform/System/KdeDesktopPictures.hpp"

#include "Platform/System/GnomeDesktopPictures.hpp"
#include "Platform/System/WindowServerDesktopPictures.hpp"
#include "Platform/Windowing/WindowServer.hpp"

#include <nlohmann/json.hpp>
#include <systemd/sd-bus.h>

namespace tessaly::platform {

namespace {

std::optional<std::string> evaluateOnSessionBus(const std::string& script) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return std::nullopt;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const char* printed = nullptr;
    std::optional<std::string> result;
    if (sd_bus_call_method(bus, "org.kde.plasmashell", "/PlasmaShell", "org.kde.PlasmaShell", "evaluateScript",
                           &error, &reply, "s", script.c_str()) >= 0 &&
        sd_bus_message_read(reply, "s", &printed) >= 0)
        result = printed ? printed : "";
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    return result;
}

constexpr const char* kGroup = "d.currentConfigGroup = ['Wallpaper', 'org.kde.image', 'General'];";

} // namespace

KdeDesktopPictures::KdeDesktopPictures(std::shared_ptr<WindowServer> server, Evaluate evaluate)
    : mServer(std::move(server)), mEvaluate(std::move(evaluate)) {
    if (!mEvaluate) mEvaluate = evaluateOnSessionBus;
}

std::vector<std::string> KdeDesktopPictures::screenKeys() const {
    return WindowServerDesktopPictures::keysOf(mServer->screens());
}

int KdeDesktopPictures::indexOf(const std::string& screenKey) const {
    const auto screens = mServer->screens();
    for (std::size_t index = 0; index < screens.size(); ++index)
        if (!screenKey.empty() && WindowServerDesktopPictures::keyOf(screens[index]) == screenKey) return int(index);
    return -1;
}

std::string KdeDesktopPictures::readScript(int index) {
    return "var found = ''; desktops().forEach(function (d) { if (d.screen == " + std::to_string(index) +
           ") { " + kGroup + " found = d.readConfig('Image'); } }); print(found);";
}

std::string KdeDesktopPictures::writeScript(int index, const std::filesystem::path& path) {
    const auto uri = nlohmann::json(GnomeDesktopPictures::fileURI(path)).dump();
    return "var image = " + uri + "; desktops().forEach(function (d) { if (d.screen == " + std::to_string(index) +
           ") { d.wallpaperPlugin = 'org.kde.image'; " + kGroup + " d.writeConfig('Image', image); } });";
}

std::optional<std::filesystem::path> KdeDesktopPictures::picture(const std::string& screenKey) const {
    const int index = indexOf(screenKey);
    if (index < 0) return std::nullopt;
    auto printed = mEvaluate(readScript(index));
    if (!printed) return std::nullopt;
    while (!printed->empty() && (printed->back() == '\n' || printed->back() == ' ')) printed->pop_back();
    if (!printed->empty() && printed->front() == '/') return std::filesystem::path(*printed);
    return GnomeDesktopPictures::pathOfFileURI(*printed);
}

DesktopPictureOptions KdeDesktopPictures::options(const std::string&) const { return {}; }

void KdeDesktopPictures::set(const std::filesystem::path& picture, const DesktopPictureOptions&,
                             const std::string& screenKey) {
    const int index = indexOf(screenKey);
    if (index < 0) return;
    std::error_code error;
    if (!std::filesystem::is_regular_file(picture, error))
        throw DesktopPictureError("no picture at " + picture.string());
    if (!mEvaluate(writeScript(index, picture))) throw DesktopPictureError("Plasma refused " + picture.string());
}

} // namespace tessaly::platform
