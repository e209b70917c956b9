/*
 * Routes the colours of the one shared panel to a single client, which pick() replaces and
 * release() clears.
 */
#include "TessalyApp/Glass/ColorPanelBridge.hpp"

#include "Platform/UI/ColorPanel.hpp"

namespace tessaly {

using namespace platform;

ColorPanelBridge& ColorPanelBridge::shared() {
    // The bridge is never deleted, so the `this` held by the panel's action stays valid.
    static ColorPanelBridge* bridge = new ColorPanelBridge();
    return *bridge;
}

void ColorPanelBridge::pick(Color color, std::function<void(Color)> onChange, const void* owner) {
    ColorPanel& panel = ColorPanel::shared();
    // The previous client stops receiving colours before the panel moves to the new colour.
    mOnChange = nullptr;
    mOwner = nullptr;
    panel.setAction([this](ColorPanel& sender) { changed(sender.color()); });
    panel.setShowsAlpha(false);
    panel.setContinuous(true);
    panel.setColor(color);
    mOnChange = std::move(onChange);
    mOwner = owner;
    panel.orderFront();
}

void ColorPanelBridge::changed(Color color) {
    if (mOnChange) mOnChange(color);
}

void ColorPanelBridge::release(const void* owner) {
    // A client that has already been replaced fails this comparison and cannot disconnect its
    // successor; a null owner releases nothing.
    if (owner && owner == mOwner) {
        mOnChange = nullptr;
        mOwner = nullptr;
    }
}

} // namespace tessaly
