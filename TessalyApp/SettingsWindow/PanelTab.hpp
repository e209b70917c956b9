#pragma once

#include "Platform/UI/AnyView.hpp"

#include <functional>
#include <string>

namespace tessaly {

// One tab of the settings window's top bar: a text button that switches the section's tab, with
// hover highlighting, a Control-Alt-digit shortcut named in its tooltip, a haptic tick and
// accessibility traits. Pressing the selected tab does nothing; a bar's only tab ignores the
// pointer. The tab fills the frame it is given, which is where the bar draws it: it takes the
// pointer within that box, less its round top corners.
struct PanelTab {
    static constexpr double kCornerRadius = 14;
    std::string title; // localisation key
    bool isSelected = false;
    bool isOnly = false;
    std::string shortcut; // one character
    std::function<void()> action;

    platform::AnyView body(platform::ViewContext& cx) const;

    // "Presets (Ctrl+Alt+2)"; the title alone for the selected or only tab.
    std::string tooltip() const;
    // What a press or the shortcut does.
    void press() const;
};

} // namespace tessaly
