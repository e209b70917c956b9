#pragma once

#include "Platform/UI/AnyView.hpp"

#include <memory>
#include <optional>

namespace tessaly {

class AppUpdater;

// The "Updates" section of the settings window's Info page: switches for automatic checks and
// downloads, a note, and "Check now". A build without an update feed shows it greyed out.
struct UpdatesPanel {
    std::shared_ptr<AppUpdater> updater;
    // Whether this build has an update feed; the build's information file decides when unset.
    std::optional<bool> configured;

    platform::AnyView body(platform::ViewContext& cx) const;
    bool operator==(const UpdatesPanel&) const = default;
};

} // namespace tessaly
