#pragma once

#include "Platform/UI/AnyView.hpp"

#include <memory>
#include <set>
#include <string>

namespace tessaly {

class TiltSettings;
enum class TiltMode;

// The customiser's "Tilt" group for one scene: the Direction of gravity (not for the fluid
// scenes; following the machine's tilt only with a motion sensor), a hint of what tilting or
// shaking does to this scene, and the shake switch (only with a sensor). Tilt and shake are the
// global tilt settings, written at once. Observes them; main thread only.
struct TiltControls {
    std::string sceneID;
    std::shared_ptr<TiltSettings> tilt;

    // The scenes that take no direction: they answer a shake instead.
    static const std::set<std::string>& fluidScenes();
    static std::string hint(const std::string& sceneID, TiltMode mode);
    static std::string title(TiltMode mode);

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
