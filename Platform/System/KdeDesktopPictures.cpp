#include "Platform/System/KdeDesktopPictures.hpp"

#include "Platform/System/GnomeDesktopPictures.hpp"
#include "Platform/System/WindowServerDesktopPictures.hpp"
#include "Platform/Windowing/WindowServer.hpp"

#include <nlohmann/json.hpp>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>

namespace tessaly::platform {

namespace {

// How long a script may take before Plasma is taken as not answering: the pictures are read and
// set on the main thread (the lock-screen mirror must know the user's picture before it puts
// its own in its place), so Plasma is never waited for long.
constexpr double kScriptTimeout = 1.0;
// How long a Plasma that did not answer in time is left alone: the window server reads the
// picture every few seconds as it draws, and each reading would wait again.
constexpr double kQuietAfterTimeout = 30;

// Runs the script in the session's Plasma. A Plasma that timed out is not asked again for a while.
KdeDesktopPictures::Evaluate evaluateOnSessionBus() {
    auto quietUntil = std::make_shared<std::chrono::steady_clock::time_point>();
    return [quietUntil](const std::string& script) -> std::optional<std::string> {
        const auto now = std::chrono::steady_clock::now();
        if (now < *quietUntil) return std::nullopt;
        sd_bus* bus = nullptr;
        if (sd_bus_open_user(&bus) < 0) return std::nullopt;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        const char* printed = nullptr;
        std::optional<std::string> result;
        int status = sd_bus_message_new_method_call(bus, &call, "org.kde.plasmashell", "/PlasmaShell",
                                                    "org.kde.PlasmaShell", "evaluateScript");
        // Plasma is the running desktop, never started for a script.
        if (status >= 0) status = sd_bus_message_set_auto_start(call, 0);
        if (status >= 0) status = sd_bus_message_append(call, "s", script.c_str());
        if (status >= 0) status = sd_bus_call(bus, call, std::uint64_t(kScriptTimeout * 1e6), &error, &reply);
        if (status >= 0 && sd_bus_message_read(reply, "s", &printed) >= 0) result = printed ? printed : "";
        if (status == -ETIMEDOUT || sd_bus_error_has_name(&error, SD_BUS_ERROR_NO_REPLY) ||
            sd_bus_error_has_name(&error, SD_BUS_ERROR_TIMEOUT))
            *quietUntil = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(kQuietAfterTimeout));
        sd_bus_error_free(&error);
        sd_bus_message_unref(call);
        sd_bus_message_unref(reply);
        sd_bus_flush_close_unref(bus);
        return result;
    };
}

constexpr const char* kGroup = "d.currentConfigGroup = ['Wallpaper', 'org.kde.image', 'General'];";

} // namespace

KdeDesktopPictures::KdeDesktopPictures(std::shared_ptr<WindowServer> server, Evaluate evaluate)
    : mServer(std::move(server)), mEvaluate(std::move(evaluate)) {
    if (!mEvaluate) mEvaluate = evaluateOnSessionBus();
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
