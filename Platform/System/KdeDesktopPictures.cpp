#include "Platform/System/KdeDesktopPictures.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/PeerWorker.hpp"
#include "Platform/System/GnomeDesktopPictures.hpp"
#include "Platform/System/WindowServerDesktopPictures.hpp"
#include "Platform/Windowing/WindowServer.hpp"

#include <nlohmann/json.hpp>
#include <systemd/sd-bus.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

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

std::int64_t steadyNow() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// The worker's connection to the session bus, on which every script goes to Plasma.
struct PlasmaBus {
    sd_bus* bus = nullptr;

    explicit PlasmaBus(sd_bus* opened) : bus(opened) {}
    PlasmaBus(const PlasmaBus&) = delete;
    PlasmaBus& operator=(const PlasmaBus&) = delete;
    // Closed without flushing: nothing is left to send once a call has returned, and a peer that
    // reads nothing must not hold the worker.
    ~PlasmaBus() {
        sd_bus_close(bus);
        sd_bus_unref(bus);
    }

    static std::unique_ptr<PlasmaBus> open(double) {
        sd_bus* bus = nullptr;
        if (sd_bus_open_user(&bus) < 0) return nullptr;
        return std::make_unique<PlasmaBus>(bus);
    }

    bool isOpen() const { return sd_bus_is_open(bus) > 0; }

    // Asks Plasma to run `script` and returns what it printed; no value when Plasma cannot be
    // reached, refuses the script or does not answer within `limit` seconds (`timedOut` then).
    std::optional<std::string> evaluate(const std::string& script, double limit, bool& timedOut) {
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
        if (status >= 0) status = sd_bus_call(bus, call, std::uint64_t(limit * 1e6), &error, &reply);
        if (status >= 0 && sd_bus_message_read(reply, "s", &printed) >= 0) result = printed ? printed : "";
        timedOut = status == -ETIMEDOUT || sd_bus_error_has_name(&error, SD_BUS_ERROR_NO_REPLY) ||
                   sd_bus_error_has_name(&error, SD_BUS_ERROR_TIMEOUT);
        sd_bus_error_free(&error);
        sd_bus_message_unref(call);
        sd_bus_message_unref(reply);
        return result;
    }
};

// The path a reading printed: a path, or a file URI; none for nothing.
std::optional<std::filesystem::path> pathPrinted(std::string printed) {
    while (!printed.empty() && (printed.back() == '\n' || printed.back() == ' ')) printed.pop_back();
    if (printed.empty()) return std::nullopt;
    if (printed.front() == '/') return std::filesystem::path(printed);
    return GnomeDesktopPictures::pathOfFileURI(printed);
}

constexpr const char* kGroup = "d.currentConfigGroup = ['Wallpaper', 'org.kde.image', 'General'];";

} // namespace

// What is known of each screen's picture, on the main thread; and, on the session bus, the worker
// that takes the scripts to Plasma.
struct KdeDesktopPictures::Memory {
    struct Screen {
        std::optional<std::string> printed; // what a reading printed last, or the picture set since
        unsigned writes = 0;                // pictures set so far: a reading asked before one is old
        bool asking = false;                // a reading for picture() is on its way
    };
    std::map<int, Screen> screens;
    MainLoopHandle loop;
    std::unique_ptr<PeerWorker<PlasmaBus>> worker;
    // Until when (steady clock ticks) Plasma, which let a script time out, is left alone: set by
    // the worker's thread.
    std::shared_ptr<std::atomic<std::int64_t>> quietUntil = std::make_shared<std::atomic<std::int64_t>>(0);
};

KdeDesktopPictures::KdeDesktopPictures(std::shared_ptr<WindowServer> server, Evaluate evaluate)
    : mServer(std::move(server)), mEvaluate(std::move(evaluate)), mMemory(std::make_shared<Memory>()) {
    mMemory->loop = mServer->mainLoop().handle();
    if (!mEvaluate)
        mMemory->worker = std::make_unique<PeerWorker<PlasmaBus>>("plasma scripts", kScriptTimeout, &PlasmaBus::open);
}

KdeDesktopPictures::~KdeDesktopPictures() = default;

bool KdeDesktopPictures::isQuiet() const { return mMemory->worker && steadyNow() < mMemory->quietUntil->load(); }

void KdeDesktopPictures::run(const std::string& script, const MainLoopHandle& loop,
                             std::function<void(std::optional<std::string>)> answered) const {
    if (!mMemory->worker) {
        answered(mEvaluate(script));
        return;
    }
    if (isQuiet()) {
        answered(std::nullopt);
        return;
    }
    mMemory->worker->call(
        [script, quietUntil = mMemory->quietUntil](PlasmaBus& plasma,
                                                   double limit) -> std::optional<std::optional<std::string>> {
            // Scripts that waited behind one that timed out are not sent to the same Plasma.
            if (steadyNow() < quietUntil->load()) return std::optional<std::string>();
            bool timedOut = false;
            auto printed = plasma.evaluate(script, limit, timedOut);
            if (timedOut)
                quietUntil->store(steadyNow() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                    std::chrono::duration<double>(kQuietAfterTimeout))
                                                    .count());
            if (!plasma.isOpen()) return std::nullopt;
            return printed;
        },
        loop,
        [answered = std::move(answered)](std::optional<std::optional<std::string>> printed) {
            answered(printed ? *printed : std::nullopt);
        });
}

void KdeDesktopPictures::read(int index, const MainLoopHandle& loop,
                              std::function<void(std::optional<std::string>)> answered) const {
    const unsigned writes = mMemory->screens[index].writes;
    run(readScript(index), loop,
        [memory = std::weak_ptr(mMemory), index, writes, answered = std::move(answered)](std::optional<std::string> printed) {
            // A picture set after the reading was asked for is newer than what it printed.
            if (const auto live = memory.lock(); live && printed)
                if (auto& screen = live->screens[index]; screen.writes == writes) screen.printed = printed;
            answered(std::move(printed));
        });
}

void KdeDesktopPictures::write(int index, const std::filesystem::path& picture, const MainLoopHandle& loop,
                               std::function<void(bool applied)> done) {
    auto& screen = mMemory->screens[index];
    const unsigned mine = ++screen.writes;
    // From now on a reading answers with this picture: Plasma has it once the script has run.
    screen.printed = GnomeDesktopPictures::fileURI(picture);
    run(writeScript(index, picture), loop,
        [memory = std::weak_ptr(mMemory), index, mine, done = std::move(done)](std::optional<std::string> printed) {
            if (!printed) {
                plasmaLog().error("Plasma did not take the desktop picture");
                // Not known any more, unless a later picture was set meanwhile.
                if (const auto live = memory.lock())
                    if (auto& screen = live->screens[index]; screen.writes == mine) screen.printed.reset();
            }
            done(printed.has_value());
        });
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
    if (index < 0 || isQuiet()) return std::nullopt;
    if (!std::exchange(mMemory->screens[index].asking, true))
        read(index, mMemory->loop, [memory = std::weak_ptr(mMemory), index](const std::optional<std::string>&) {
            if (const auto live = memory.lock()) live->screens[index].asking = false;
        });
    const auto& printed = mMemory->screens[index].printed;
    return printed ? pathPrinted(*printed) : std::nullopt;
}

void KdeDesktopPictures::readPicture(const std::string& screenKey, const MainLoopHandle& loop,
                                     std::function<void(std::optional<DesktopPictureReading>)> answered) {
    const int index = indexOf(screenKey);
    if (index < 0) {
        answered(DesktopPictureReading{});
        return;
    }
    read(index, loop, [answered = std::move(answered)](const std::optional<std::string>& printed) {
        if (!printed) answered(std::nullopt);
        else answered(DesktopPictureReading{.picture = pathPrinted(*printed)});
    });
}

DesktopPictureOptions KdeDesktopPictures::options(const std::string&) const { return {}; }

void KdeDesktopPictures::set(const std::filesystem::path& picture, const DesktopPictureOptions&,
                             const std::string& screenKey) {
    const int index = indexOf(screenKey);
    if (index < 0) return;
    std::error_code error;
    if (!std::filesystem::is_regular_file(picture, error))
        throw DesktopPictureError("no picture at " + picture.string());
    if (isQuiet()) throw DesktopPictureError("Plasma does not answer");
    // Known at once with a stand-in that answers inline; on the bus the answer comes later.
    const auto refused = std::make_shared<bool>(false);
    write(index, picture, mMemory->loop, [refused](bool applied) { *refused = !applied; });
    if (*refused) throw DesktopPictureError("Plasma refused " + picture.string());
}

void KdeDesktopPictures::setPicture(const std::filesystem::path& picture, const DesktopPictureOptions&,
                                    const std::string& screenKey, const MainLoopHandle& loop,
                                    std::function<void(bool applied)> done) {
    const int index = indexOf(screenKey);
    std::error_code error;
    if (index < 0 || !std::filesystem::is_regular_file(picture, error) || isQuiet()) {
        done(false);
        return;
    }
    write(index, picture, loop, std::move(done));
}

} // namespace tessaly::platform
