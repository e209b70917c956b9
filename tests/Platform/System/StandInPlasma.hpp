#pragma once

// A stand-in for KDE Plasma's desktop scripting on a bus of the test's own, served on a thread of
// its own: it takes the name org.kde.plasmashell and answers org.kde.PlasmaShell.evaluateScript at
// /PlasmaShell. It keeps each screen's wallpaper as Plasma does (its plug-in, and each plug-in's
// General entries) and understands the two scripts KdeDesktopPictures sends, applied in the order
// they come: a reading prints screen N's wallpaper (its plug-in, that plug-in's entries and the
// picture plug-in's Image), a write sets the picture plug-in's Image, the plug-in and its entries.
// Each answer leaves a set time after its script came, as a busy Plasma's does. Header-only.

#include <nlohmann/json.hpp>
#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tessaly::testing {

class StandInPlasma {
public:
    // What came, in order: a reading or a write of a screen, and the image it printed or set.
    struct Script {
        bool writes = false;
        int screen = -1;
        std::string image;
        bool operator==(const Script&) const = default;
    };

    static constexpr const char* kImagePlugin = "org.kde.image";

    // `images`: each screen's picture at the start (a file URI, or empty for Plasma's default: the
    // picture plug-in with an empty Image entry).
    StandInPlasma(std::string address, const std::map<int, std::string>& images, double answerAfter = 1.0)
        : StandInPlasma(std::move(address), wallpapersOf(images), answerAfter) {}
    // `wallpapers`: each screen's wallpaper at the start, {"plugin": …, "configs": {plug-in: {entry: value}}}.
    StandInPlasma(std::string address, std::map<int, nlohmann::json> wallpapers, double answerAfter)
        : mWallpapers(std::move(wallpapers)), mAnswerAfter(answerAfter) {
        mThread = std::thread([this, address = std::move(address)] { run(address); });
        for (int i = 0; i < 500 && !mReady && !mFailed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~StandInPlasma() {
        mStop = true;
        mThread.join();
    }
    StandInPlasma(const StandInPlasma&) = delete;
    StandInPlasma& operator=(const StandInPlasma&) = delete;

    bool isReady() const { return mReady; }
    // The picture screen N shows: the picture plug-in's Image (empty for another plug-in, or none).
    std::string image(int screen) const {
        std::lock_guard lock(mMutex);
        auto wallpaper = wallpaperLocked(screen);
        if (wallpaper["plugin"] != kImagePlugin) return {};
        return wallpaper["configs"][kImagePlugin].value("Image", std::string());
    }
    // Screen N's whole wallpaper, as made with the second constructor.
    nlohmann::json wallpaper(int screen) const {
        std::lock_guard lock(mMutex);
        return wallpaperLocked(screen);
    }
    std::vector<Script> scripts() const {
        std::lock_guard lock(mMutex);
        return mScripts;
    }
    // Scripts answered so far.
    int answered() const { return mAnswered; }

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        sd_bus_message* message;
        Clock::time_point due;
        std::string printed;
    };

    static std::map<int, nlohmann::json> wallpapersOf(const std::map<int, std::string>& images) {
        std::map<int, nlohmann::json> wallpapers;
        for (const auto& [screen, image] : images) {
            const nlohmann::json config{{"Image", image}};
            wallpapers[screen] = {{"plugin", kImagePlugin}, {"configs", {{kImagePlugin, config}}}};
        }
        return wallpapers;
    }
    nlohmann::json wallpaperLocked(int screen) const {
        const auto found = mWallpapers.find(screen);
        nlohmann::json wallpaper = found != mWallpapers.end()
                                       ? found->second
                                       : nlohmann::json{{"plugin", kImagePlugin}, {"configs", nlohmann::json::object()}};
        if (!wallpaper["configs"].contains(kImagePlugin)) wallpaper["configs"][kImagePlugin] = nlohmann::json::object();
        return wallpaper;
    }

    static int evaluate(sd_bus_message* message, void* data, sd_bus_error* error) {
        auto& self = *static_cast<StandInPlasma*>(data);
        const char* text = nullptr;
        if (sd_bus_message_read(message, "s", &text) < 0 || !text)
            return sd_bus_error_set(error, "org.kde.Plasma.Error", "no script");
        const std::string script = text;
        std::smatch match;
        static const std::regex screenPattern(R"(d\.screen == (\d+))");
        if (!std::regex_search(script, match, screenPattern))
            return sd_bus_error_set(error, "org.kde.Plasma.Error", "a script this stand-in does not know");
        Script seen{.writes = script.starts_with("var wallpaper = "), .screen = std::stoi(match[1])};
        std::lock_guard lock(self.mMutex);
        auto current = self.wallpaperLocked(seen.screen);
        auto& wallpaper = self.mWallpapers[seen.screen];
        wallpaper = std::move(current);
        std::string printed;
        if (seen.writes) {
            // The literal runs to the first "; desktops()", which no value of these tests holds.
            const auto end = script.find("; desktops()");
            const auto given = nlohmann::json::parse(script.substr(16, end - 16), nullptr, false);
            if (given.is_discarded() || !given.contains("plugin") || !given.contains("config") || !given.contains("image"))
                return sd_bus_error_set(error, "org.kde.Plasma.Error", "no wallpaper");
            wallpaper["configs"][kImagePlugin]["Image"] = given["image"];
            wallpaper["plugin"] = given["plugin"];
            for (const auto& [entry, value] : given["config"].items())
                wallpaper["configs"][given["plugin"].get<std::string>()][entry] = value;
            seen.image = given["plugin"] == kImagePlugin ? given["config"].value("Image", std::string()) : std::string();
        } else {
            const std::string plugin = wallpaper["plugin"];
            const auto config = wallpaper["configs"].contains(plugin) ? wallpaper["configs"][plugin] : nlohmann::json::object();
            const auto image = wallpaper["configs"][kImagePlugin].value("Image", std::string());
            seen.image = plugin == kImagePlugin ? image : std::string();
            printed = nlohmann::json{{"plugin", plugin}, {"config", config}, {"image", image}}.dump() + "\n";
        }
        self.mScripts.push_back(seen);
        self.mPending.push_back({sd_bus_message_ref(message),
                                 Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                    std::chrono::duration<double>(self.mAnswerAfter)),
                                 printed});
        return 1;
    }

    void run(const std::string& address) {
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("evaluateScript", "s", "s", evaluate, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        sd_bus* bus = nullptr;
        if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
            sd_bus_start(bus) < 0 ||
            sd_bus_add_object_vtable(bus, nullptr, "/PlasmaShell", "org.kde.PlasmaShell", vtable, this) < 0 ||
            sd_bus_request_name(bus, "org.kde.plasmashell", 0) < 0) {
            mFailed = true;
            sd_bus_flush_close_unref(bus);
            return;
        }
        mReady = true;
        while (!mStop) {
            while (sd_bus_process(bus, nullptr) > 0) {
            }
            {
                std::lock_guard lock(mMutex);
                const auto now = Clock::now();
                for (auto it = mPending.begin(); it != mPending.end();) {
                    if (it->due > now) {
                        ++it;
                        continue;
                    }
                    sd_bus_reply_method_return(it->message, "s", it->printed.c_str());
                    sd_bus_message_unref(it->message);
                    it = mPending.erase(it);
                    ++mAnswered;
                }
            }
            sd_bus_flush(bus);
            sd_bus_wait(bus, 10'000);
        }
        for (auto& pending : mPending) sd_bus_message_unref(pending.message);
        sd_bus_flush_close_unref(bus);
    }

    std::map<int, nlohmann::json> mWallpapers;
    double mAnswerAfter;
    std::thread mThread;
    std::atomic<bool> mReady{false}, mFailed{false}, mStop{false};
    std::atomic<int> mAnswered{0};
    mutable std::mutex mMutex;
    std::vector<Script> mScripts;
    std::vector<Pending> mPending;
};

} // namespace tessaly::testing
