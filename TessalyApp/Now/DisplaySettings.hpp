#pragma once

#include "Platform/Foundation/ObserverToken.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Graphics/Geometry.hpp"
#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessaly::platform {
class NotificationCenter;
class WindowServer;
struct Screen;
} // namespace tessaly::platform

namespace tessaly {

// The connected displays and which of them tessaly leaves out: a display can be left out
// entirely, or only out of the weather or the live sky. Never lets the last display that shows
// tessaly lose it, nor the last such display lose a layer. Every change is written to the
// defaults ("displays.off", "displays.weatherOff", "displays.skyOff", sorted string lists), handed
// to the engine's display sets, and announced as a screen-parameters change so the engine
// rebuilds its windows at once. Main thread only.
class DisplaySettings final : public platform::ObservableObject,
                              public std::enable_shared_from_this<DisplaySettings> {
public:
    struct Display {
        std::string id; // the display key: its UUID, else its name
        std::string name;
        std::string detail;
        platform::Rect frame; // global screen points
        bool isMain = false;
        bool isBuiltIn = false;
        bool operator==(const Display&) const = default;
    };
    enum class Layer { weather, sky };

    // Lists the server's screens and follows its screen changes.
    static std::shared_ptr<DisplaySettings> make(std::shared_ptr<platform::WindowServer> server,
                                                 platform::UserDefaults defaults);
    DisplaySettings(std::shared_ptr<platform::WindowServer> server, platform::UserDefaults defaults); // use make()

    const std::vector<Display>& displays() const { return mDisplays; }
    const std::set<std::string>& off() const { return mOff; }
    const std::set<std::string>& weatherOff() const { return mWeatherOff; }
    const std::set<std::string>& skyOff() const { return mSkyOff; }
    std::vector<std::string> keys() const;

    std::optional<Display> display(const std::optional<std::string>& key) const;
    bool isOn(Layer layer, const Display& display) const;
    bool canSwitchOff(const Display& display) const;
    bool canSwitchOff(Layer layer, const Display& display) const;
    void set(const Display& display, bool on);
    void set(Layer layer, const Display& display, bool on);
    void refresh();

    // Whether the display `key` may lose what `off` holds: some other connected display, not left
    // out of tessaly altogether (`productOff`), is not in `off` either.
    static bool canSwitchOff(const std::string& key, const std::vector<std::string>& connected,
                             const std::set<std::string>& off, const std::set<std::string>& productOff = {});
    // "1512 × 982"; for the main display "Main display · 1512 × 982", localised.
    static std::string detail(bool isMain, platform::Size size);
    static Display display(const platform::Screen& screen, bool isMain);

private:
    void observe();

    std::shared_ptr<platform::WindowServer> mServer;
    platform::UserDefaults mDefaults;
    platform::Published<std::vector<Display>> mDisplays{*this};
    platform::Published<std::set<std::string>> mOff{*this};
    platform::Published<std::set<std::string>> mWeatherOff{*this};
    platform::Published<std::set<std::string>> mSkyOff{*this};
    platform::ObserverToken mObserver;
};

} // namespace tessaly
