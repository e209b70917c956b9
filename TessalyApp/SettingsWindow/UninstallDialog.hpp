#pragma once

#include "Platform/UI/AnyView.hpp"
#include "Platform/UI/Binding.hpp"
#include "TessalyApp/SettingsModels/Uninstaller.hpp"

#include <memory>

namespace tessaly {

class WeatherSettings;

// The uninstall confirmation over the settings window: what uninstalling removes, from the plan
// the application would carry out (and what it leaves to the user), then Cancel and Uninstall. A
// failed uninstall stays in the dialog with its reason.
struct UninstallDialog {
    WeatherSettings* settings = nullptr;
    platform::Binding<bool> isPresented;
    // The running application's plan and services; none: Uninstall can only say it cannot run.
    std::shared_ptr<const Uninstaller::Hook> uninstaller;
    platform::AnyView body(platform::ViewContext& cx) const;

    // The checklist the dialog shows for a plan (none: a refused plan).
    static std::vector<std::string> checklist(const std::optional<Uninstaller::Plan>& plan);
};

} // namespace tessaly
