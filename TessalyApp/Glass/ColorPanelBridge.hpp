#pragma once

#include "Platform/Graphics/Color.hpp"

#include <functional>

namespace tessaly {

// Connects the shared colour panel to whichever swatch opened it last. One per process, as the
// panel it serves is (platform::ColorPanel::shared): a single panel can answer only one swatch
// at a time, whichever window that swatch is in.
class ColorPanelBridge {
public:
    static ColorPanelBridge& shared();

    // Shows the panel at `color` (without an opacity control, reporting while the user drags) and
    // sends further colours only to `onChange`. `owner` names the client, for release().
    void pick(platform::Color color, std::function<void(platform::Color)> onChange, const void* owner = nullptr);
    // The panel's action.
    void changed(platform::Color color);
    // The client `owner` is gone: when it is still the panel's client, no colour reaches it again.
    void release(const void* owner);

    bool hasClient() const { return bool(mOnChange); }

private:
    ColorPanelBridge() = default;
    std::function<void(platform::Color)> mOnChange;
    const void* mOwner = nullptr;
};

} // namespace tessaly
