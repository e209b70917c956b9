#pragma once

#include "Platform/UI/AnyView.hpp"
#include "Platform/UI/Binding.hpp"
#include "TessalyApp/SettingsModels/SettingsSection.hpp"

#include <functional>
#include <vector>

namespace tessaly {

// One column of section buttons, expanded (symbol and title) or collapsed to symbols. Pressing an
// item, or its Control-digit shortcut, writes the selection.
struct SidebarList {
    std::vector<SettingsSection> sections;
    platform::Binding<SettingsSection> selection;
    bool isOpen = true;
    platform::AnyView body(platform::ViewContext& cx) const;
};

// One section button of a sidebar list.
struct SidebarItem {
    SettingsSection section = SettingsSection::now;
    bool isSelected = false;
    bool expanded = true;
    double labelDelay = 0; // seconds
    std::function<void()> action;
    platform::AnyView body(platform::ViewContext& cx) const;
};

// The 28 × 28 key that opens and closes the sidebar (Control-Alt-S).
struct SidebarToggle {
    platform::Binding<bool> isOpen;
    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
