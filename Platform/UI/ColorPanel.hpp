#pragma once

#include "Platform/Graphics/Color.hpp"
#include "Platform/UI/AnyView.hpp"

#include <functional>
#include <memory>

namespace tessaly::platform {

class HostingWindow;
class MainLoop;
class ViewHost;
class WindowServer;

// The process's colour panel: a small floating window with a hue/saturation field, brightness and
// opacity sliders and a hex entry. It reports the colour to its action whenever the user changes it
// (on every step of a drag when continuous, else when the drag ends) and when the colour is set
// from code. Shown in a panel of the window server it was given, else kept off screen with the
// same controls (tests drive it either way). Main thread only.
class ColorPanel {
public:
    static ColorPanel& shared();

    // Called with the panel after each change of its colour.
    void setAction(std::function<void(ColorPanel&)> action) { mAction = std::move(action); }
    void setShowsAlpha(bool shows);
    bool showsAlpha() const { return mShowsAlpha; }
    void setContinuous(bool continuous) { mContinuous = continuous; }
    bool isContinuous() const { return mContinuous; }

    Color color() const;
    // Sets the colour and sends the action, as any change does.
    void setColor(Color color);

    // Where the panel opens; without a server it stays off screen.
    void setWindowServer(std::shared_ptr<WindowServer> server);
    // Shows the panel in front without making it the key window.
    void orderFront();
    void close();
    bool isVisible() const { return mVisible; }

    // The panel's view tree host (the window's, or the off-screen one).
    ViewHost& host();
    // Test hook: a pointer drag in the hue/saturation field from one point to another, given as
    // fractions of the field (x: hue, y: saturation from the top, 1 to 0), in `steps` moves.
    void dragInField(Point from, Point to, int steps = 8);
    // Test hook: types `hex` ("#RRGGBB") into the hex entry and presses Return.
    void enterHex(const std::string& hex);

    static constexpr double kFieldWidth = 200, kFieldHeight = 140;

private:
    ColorPanel();
    AnyView content();
    void changed(bool fromDrag, bool dragEnded);

    double mHue = 0, mSaturation = 0, mBrightness = 1, mAlpha = 1;
    bool mShowsAlpha = true;
    bool mContinuous = false;
    bool mVisible = false;
    std::function<void(ColorPanel&)> mAction;
    std::weak_ptr<WindowServer> mServer;
    std::shared_ptr<HostingWindow> mWindow;
    // Off screen the panel has no window server's loop: its host runs on a still clock of its own.
    std::unique_ptr<MainLoop> mStillLoop;
    std::unique_ptr<ViewHost> mOffscreenHost;
    std::shared_ptr<int> mRevision = std::make_shared<int>(0);
};

// Hue, saturation and brightness (each 0...1) of an sRGB colour, and back.
struct HSB {
    double hue = 0, saturation = 0, brightness = 0;
};
HSB hsbFromColor(Color color);
Color colorFromHSB(HSB hsb, double alpha = 1);

} // namespace tessaly::platform
