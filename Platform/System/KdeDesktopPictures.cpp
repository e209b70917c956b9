#include "Platform/System/KdeDesktopPictures.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/PeerWorker.hpp"
#include "Platform/System/GnomeDesktopPictures.hpp"
#include "Platform/System/PeerAnswers.hpp"
#include "Platform/System/WindowServerDesktopPictures.hpp"
#include "Platform/Windowing/WindowServer.hpp"

#include <nlohmann/json.hpp>
#include <systemd/sd-bus.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>

namespace tessaly::platform {

namespace {

// How long a script may take before Plasma is taken as not answering: a reading for the views,
// and one that changes the wallpaper or reads it for the lock-screen mirror, which would rather
// wait than leave the user's wallpaper unread or not given back (as long as a settings tool's call).
constexpr double kScriptTimeout = 2.0;
constexpr double kChangeTimeout = 10.0;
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

constexpr const char* kImagePlugin = "org.kde.image";

// The path of an image entry: a path, or a file URI; none for nothing.
std::optional<std::filesystem::path> pathOfImage(const std::string& image) {
    if (image.empty()) return std::nullopt;
    if (image.front() == '/') return std::filesystem::path(image);
    return GnomeDesktopPictures::pathOfFileURI(image);
}

// A reading's wallpaper: {"plugin", "config" (the plug-in's General group), "image" (the picture
// plug-in's Image, whichever plug-in shows)}; none where it printed something else.
std::optional<nlohmann::json> wallpaperPrinted(const std::string& printed) {
    auto json = nlohmann::json::parse(printed, nullptr, false);
    if (!json.is_object() || !json.contains("plugin") || !json["plugin"].is_string()) return std::nullopt;
    if (!json.contains("config") || !json["config"].is_object()) json["config"] = nlohmann::json::object();
    if (!json.contains("image") || !json["image"].is_string()) json["image"] = "";
    return json;
}

// The picture a wallpaper shows: the picture plug-in's image; none for another plug-in (a
// slideshow, a plain colour) or Plasma's default picture (an empty entry).
std::optional<std::filesystem::path> pictureOf(const nlohmann::json& wallpaper) {
    if (wallpaper["plugin"] != kImagePlugin) return std::nullopt;
    const auto& image = wallpaper["config"].contains("Image") ? wallpaper["config"]["Image"] : wallpaper["image"];
    return image.is_string() ? pathOfImage(image.get<std::string>()) : std::nullopt;
}

// The wallpaper that shows one picture.
nlohmann::json pictureWallpaper(const std::filesystem::path& picture) {
    const auto uri = GnomeDesktopPictures::fileURI(picture);
    return {{"plugin", kImagePlugin}, {"config", {{"Image", uri}}}, {"image", uri}};
}

} // namespace

// What is known of each screen's picture, on the main thread; and, on the session bus, the worker
// that takes the scripts to Plasma.
struct KdeDesktopPictures::Memory {
    // Each screen's wallpaper as a reading found it last, or the one set since.
    PeerAnswers<int, nlohmann::json> wallpapers;
    // Screens a reading for picture() is on its way for.
    std::set<int> asking;
    MainLoopHandle loop;
    std::unique_ptr<PeerWorker<PlasmaBus>> worker;
    // Until when (steady clock ticks) Plasma, which let a script time out, is left alone: set by
    // the worker's thread.
    std::shared_ptr<std::atomic<std::int64_t>> quietUntil = std::make_shared<std::atomic<std::int64_t>>(0);
    // Scripts given to the worker so far, and those up to which are given up (dropWaiting).
    std::uint64_t given = 0;
    std::shared_ptr<std::atomic<std::uint64_t>> givenUpThrough = std::make_shared<std::atomic<std::uint64_t>>(0);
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
                             std::function<void(std::optional<std::string>)> answered, double limit) const {
    if (!mMemory->worker) {
        answered(mEvaluate(script));
        return;
    }
    if (isQuiet()) {
        answered(std::nullopt);
        return;
    }
    mMemory->worker->call(
        [script, limit, quietUntil = mMemory->quietUntil, givenUp = mMemory->givenUpThrough,
         number = ++mMemory->given](PlasmaBus& plasma, double) -> std::optional<std::optional<std::string>> {
            // Scripts that waited behind one that timed out are not sent to the same Plasma, nor
            // those given up.
            if (steadyNow() < quietUntil->load() || number <= givenUp->load()) return std::optional<std::string>();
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
                              std::function<void(std::optional<nlohmann::json>)> answered, double limit) const {
    run(readScript(index), loop,
        [memory = std::weak_ptr(mMemory), question = mMemory->wallpapers.ask(index),
         answered = std::move(answered)](std::optional<std::string> printed) {
            // What Plasma printed that is not a wallpaper says nothing (a desktop without this screen).
            auto wallpaper = printed ? wallpaperPrinted(*printed) : std::nullopt;
            if (printed && !wallpaper) wallpaper = nlohmann::json{{"plugin", ""}, {"config", nlohmann::json::object()}, {"image", ""}};
            // A wallpaper set after the reading was asked for is newer than what it printed.
            if (const auto live = memory.lock(); live && wallpaper) live->wallpapers.answered(question, *wallpaper);
            answered(std::move(wallpaper));
        },
        limit);
}

void KdeDesktopPictures::write(int index, const nlohmann::json& wallpaper, const MainLoopHandle& loop,
                               std::function<void(bool applied)> done) {
    // From now on a reading answers with this wallpaper: Plasma has it once the script has run.
    const auto mine = mMemory->wallpapers.wrote(index, wallpaper);
    run(wallpaperScript(index, wallpaper), loop,
        [memory = std::weak_ptr(mMemory), mine, done = std::move(done)](std::optional<std::string> printed) {
            if (!printed) {
                plasmaLog().error("Plasma did not take the desktop wallpaper");
                // Not known any more, unless a later wallpaper was set meanwhile.
                if (const auto live = memory.lock(); live && live->wallpapers.isCurrent(mine))
                    live->wallpapers.forget(mine.key);
            }
            done(printed.has_value());
        },
        kChangeTimeout);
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
    // The plug-in, every entry of its General group as Plasma keeps it (a colour as its text),
    // and the picture plug-in's Image, which a change to a picture writes whichever plug-in showed.
    return "var found = null; desktops().forEach(function (d) { if (d.screen == " + std::to_string(index) +
           " && found === null) { var plugin = d.wallpaperPlugin; var config = {}; "
           "d.currentConfigGroup = ['Wallpaper', plugin, 'General']; "
           "d.configKeys.forEach(function (k) { var v = d.readConfig(k); "
           "if (v !== null && typeof v === 'object' && !Array.isArray(v)) v = String(v); config[k] = v; }); "
           "d.currentConfigGroup = ['Wallpaper', '" + std::string(kImagePlugin) + "', 'General']; "
           "var image = d.readConfig('Image'); "
           "found = {plugin: plugin, config: config, image: image ? String(image) : ''}; } }); "
           "print(found === null ? '' : JSON.stringify(found));";
}

std::string KdeDesktopPictures::wallpaperScript(int index, const nlohmann::json& wallpaper) {
    // The wallpaper reaches the script as a JSON literal, never as script text.
    return "var wallpaper = " + wallpaper.dump() + "; desktops().forEach(function (d) { if (d.screen == " +
           std::to_string(index) + ") { d.currentConfigGroup = ['Wallpaper', '" + std::string(kImagePlugin) +
           "', 'General']; d.writeConfig('Image', wallpaper.image); d.wallpaperPlugin = wallpaper.plugin; "
           "d.currentConfigGroup = ['Wallpaper', wallpaper.plugin, 'General']; "
           "Object.keys(wallpaper.config).forEach(function (k) { d.writeConfig(k, wallpaper.config[k]); }); } });";
}

std::string KdeDesktopPictures::writeScript(int index, const std::filesystem::path& path) {
    return wallpaperScript(index, pictureWallpaper(path));
}

std::optional<std::filesystem::path> KdeDesktopPictures::picture(const std::string& screenKey) const {
    const int index = indexOf(screenKey);
    if (index < 0 || isQuiet()) return std::nullopt;
    if (mMemory->asking.insert(index).second)
        read(
            index, mMemory->loop,
            [memory = std::weak_ptr(mMemory), index](const std::optional<nlohmann::json>&) {
                if (const auto live = memory.lock()) live->asking.erase(index);
            },
            kScriptTimeout);
    const auto* known = mMemory->wallpapers.last(index);
    return known ? pictureOf(*known) : std::nullopt;
}

void KdeDesktopPictures::readPicture(const std::string& screenKey, const MainLoopHandle& loop,
                                     std::function<void(std::optional<DesktopPictureReading>)> answered) {
    const int index = indexOf(screenKey);
    if (index < 0) {
        answered(DesktopPictureReading{});
        return;
    }
    read(
        index, loop,
        [answered = std::move(answered)](const std::optional<nlohmann::json>& wallpaper) {
            if (!wallpaper) return answered(std::nullopt);
            DesktopPictureReading reading{.picture = pictureOf(*wallpaper)};
            if (!(*wallpaper)["plugin"].get<std::string>().empty())
                reading.options[std::string(wallpaperKey)] = wallpaper->dump();
            answered(std::move(reading));
        },
        kChangeTimeout);
}

void KdeDesktopPictures::putBack(const DesktopPictureReading& reading, const std::string& screenKey,
                                 const MainLoopHandle& loop, std::function<void(bool applied)> done) {
    const int index = indexOf(screenKey);
    const auto kept = reading.options.find(wallpaperKey);
    auto wallpaper = kept != reading.options.end() && kept->second.string() ? wallpaperPrinted(*kept->second.string())
                                                                            : std::nullopt;
    // A reading of an older kind names its picture only.
    if (!wallpaper && reading.picture) wallpaper = pictureWallpaper(*reading.picture);
    if (index < 0 || isQuiet() || !wallpaper) {
        done(index >= 0 && !isQuiet() && !wallpaper);
        return;
    }
    write(index, *wallpaper, loop, std::move(done));
}

void KdeDesktopPictures::dropWaiting() {
    if (mMemory->worker) mMemory->givenUpThrough->store(mMemory->given);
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
    write(index, pictureWallpaper(picture), mMemory->loop, [refused](bool applied) { *refused = !applied; });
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
    write(index, pictureWallpaper(picture), loop, std::move(done));
}

} // namespace tessaly::platform
