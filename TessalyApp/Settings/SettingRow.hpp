#pragma once

#include "Platform/UI/AnyView.hpp"

#include <optional>
#include <string>

namespace tessaly {

// The one-line building block of the settings lists: a title, an optional note under it and a
// control on the right, at least 52 pt tall with the control centred on the row.
struct SettingRow {
    std::string title;               // localisation key
    std::optional<std::string> note = std::nullopt; // localisation key
    bool emphasised = false;         // the note in the accent colour
    platform::AnyView control;

    static constexpr double kMinimumHeight = 52;

    platform::AnyView body(platform::ViewContext& cx) const;
};

// The thin line between two rows of a panel; it starts where the row texts start.
struct SettingRowDivider {
    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
