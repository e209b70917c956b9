#pragma once

#include "Platform/UI/AnyView.hpp"

#include <optional>
#include <string>

namespace tessaly {

// One row of a settings panel: a title over an optional note on the leading side, the control at
// the trailing end. Title and note are localisation keys; an emphasised note is drawn in the
// accent colour.
struct SettingRow {
    std::string title;
    std::optional<std::string> note = std::nullopt;
    bool emphasised = false;
    platform::AnyView control;

    platform::AnyView body(platform::ViewContext& cx) const;
};

// The 1 pt line between setting rows, inset at the leading edge.
struct SettingRowDivider {
    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
