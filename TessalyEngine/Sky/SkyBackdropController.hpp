#pragma once

#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Windowing/Screen.hpp"
#include "TessalyEngine/Scenes/EnergyInputs.hpp"
#include "TessalyEngine/Sky/SkyCoordinate.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tessaly::platform {
class Window;
class WindowServer;
} // namespace tessaly::platform

namespace tessaly {

class SkyView;

// Puts the live sky behind the desktop: one borderless, click-through window at the desktop
// level on every screen chosen for the sky (Displays::skyScreens), each holding a SkyView. It
// rebuilds the windows on every screen-parameters change, fades them in and out, hands the shown
// time and place to the views, and decides per screen, from the energy inputs its owner
// supplies, whether a view may animate and re-render or must hold still.
//
// Held by std::shared_ptr (the screen observer holds it weakly); main thread only. The energy
// source is called synchronously, once per window, whenever the rule is applied.
class SkyBackdropController : public std::enable_shared_from_this<SkyBackdropController> {
public:
    using EnergyInputsSource = std::function<EnergyInputs(const platform::Screen&)>;

    struct SkyWindow {
        std::shared_ptr<platform::Window> window;
        std::shared_ptr<SkyView> view;
    };

    // Seconds of every window fade.
    static constexpr double fade = 0.25;
    // The view on the screen at index i of the sky screens gets seed i + seedBase: seeds follow
    // the order of the screens, not their identity.
    static constexpr std::uint64_t seedBase = 0x5EED0F57A125;

    // An empty, disabled controller on `server`; its date is the server loop's date now.
    static std::shared_ptr<SkyBackdropController> make(std::shared_ptr<platform::WindowServer> server);
    explicit SkyBackdropController(std::shared_ptr<platform::WindowServer> server);
    ~SkyBackdropController();
    SkyBackdropController(const SkyBackdropController&) = delete;
    SkyBackdropController& operator=(const SkyBackdropController&) = delete;

    // The sky windows, in screen order.
    const std::vector<SkyWindow>& windows() const { return mWindows; }

    // Switching on builds the windows (fading them in) and follows screen changes; switching off
    // fades them out and drops them.
    bool isEnabled() const { return mEnabled; }
    void setEnabled(bool enabled);
    // Setting it shows the controller's date there at once.
    SkyCoordinate coordinate() const { return mCoordinate; }
    void setCoordinate(SkyCoordinate coordinate);
    // The moment shown (seconds since 1970); changed only by show().
    double date() const { return mDate; }
    // While true every view holds still. A change applies the energy rule again.
    bool isHeldStill() const { return mHeldStill; }
    void setHeldStill(bool heldStill);
    // Where the energy inputs of a screen come from; none means no view holds still for energy
    // reasons. Setting it (even to the same function) applies the energy rule again.
    void setEnergyInputs(EnergyInputsSource source);
    bool hasEnergyInputs() const { return static_cast<bool>(mEnergyInputs); }

    // Stores the date and renders it on every view that may move, cross-fading over
    // `transition` seconds. Views that hold still keep their picture until they may move again.
    void show(double date, double transition);
    // Applies the energy rule to every view again; a view that may move again catches up with
    // the controller's date at once.
    void refreshEnergy();

    // Whether inputs alone make a sky view hold still: whatever pauses a scene, and also battery
    // power, low-power mode, a serious or critical thermal state, any memory pressure, nine
    // tenths of the screen covered, or the efficient performance mode.
    static bool holdsStill(const EnergyInputs& inputs);

private:
    bool viewHoldsStill(const SkyWindow& entry) const;
    bool reduceMotion() const;
    void start();
    void stop();
    void rebuild();
    std::vector<platform::Screen> skyScreens() const;
    std::shared_ptr<platform::Window> makeWindow(const platform::Screen& screen, bool fadeIn) const;

    std::weak_ptr<platform::WindowServer> mServer;
    std::vector<SkyWindow> mWindows;
    platform::NotificationCenter::ObserverToken mScreenObserver;
    bool mEnabled = false;
    SkyCoordinate mCoordinate;
    double mDate = 0;
    bool mHeldStill = false;
    EnergyInputsSource mEnergyInputs;
};

} // namespace tessaly
