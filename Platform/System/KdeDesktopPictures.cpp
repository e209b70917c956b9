#include "Platform/System/KdeDesktopPictures.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/System/GnomeDesktopPictures.hpp"
#include "Platform/System/WindowServerDesktopPictures.hpp"
#include "Platform/Windowing/WindowServer.hpp"

#include <nlohmann/json.hpp>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace tessaly::platform {

namespace {

// How long a script may take before Plasma is taken as not answering.
constexpr double kScriptTimeout = 2.0;
// How long a Plasma that did not answer in time is left alone: the window server reads the
// picture every few seconds as it draws, and each reading would ask again.
constexpr double kQuietAfterTimeout = 30;

const Log& plasmaLog() {
    static const Log* log = new Log("quaystone.tessaly", "desktop-pictures"); // left alive for threads at exit
    return *log;
}

// Asks the session's Plasma to run `script`, on the calling thread (never the main one); no value
// when Plasma cannot be reached or does not answer in time (`timedOut` then says so).
std::optional<std::string> runInPlasma(const std::string& script, bool& timedOut) {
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
    timedOut = status == -ETIMEDOUT || sd_bus_error_has_name(&error, SD_BUS_ERROR_NO_REPLY) ||
               sd_bus_error_has_name(&error, SD_BUS_ERROR_TIMEOUT);
    sd_bus_error_free(&error);
    sd_bus_message_unref(call);
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    return result;
}

// Runs scripts in the session's Plasma without the caller ever waiting for it: each script runs on
// a thread of its own, and a reading answers with what the same script printed last (none until
// Plasma first answered), asking again in the background. A write is sent the same way and makes
// the readings ask afresh. A Plasma that timed out is not asked again for a while.
KdeDesktopPictures::Evaluate evaluateOnSessionBus() {
    struct State {
        std::mutex mutex;
        std::map<std::string, std::string> printed; // what each reading script printed last
        std::set<std::string> asking;               // scripts on their way
        std::chrono::steady_clock::time_point quietUntil;
    };
    auto state = std::make_shared<State>();
    return [state](const std::string& script) -> std::optional<std::string> {
        const bool writes = script.find("writeConfig") != std::string::npos;
        std::optional<std::string> known;
        {
            std::lock_guard lock(state->mutex);
            if (std::chrono::steady_clock::now() < state->quietUntil) return std::nullopt;
            if (!writes) {
                if (const auto found = state->printed.find(script); found != state->printed.end())
                    known = found->second;
                if (!state->asking.insert(script).second) return known; // already on its way
            }
        }
        std::thread([state, script, writes] {
            bool timedOut = false;
            const auto result = runInPlasma(script, timedOut);
            std::lock_guard lock(state->mutex);
            if (timedOut)
                state->quietUntil = std::chrono::steady_clock::now() +
                                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(kQuietAfterTimeout));
            if (writes) {
                state->printed.clear(); // the pictures are read again
                if (!result) plasmaLog().error("Plasma did not take the desktop picture");
                return;
            }
            state->asking.erase(script);
            if (result) state->printed[script] = *result;
        }).detach();
        return writes ? std::optional<std::string>("") : known;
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
