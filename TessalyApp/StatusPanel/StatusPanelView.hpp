#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/StatusPanel/StatusPanelActions.hpp"

#include <memory>

namespace tessaly {

class StatusPanelModel;

// The status panel under the menu-bar item, 340 points wide: a picture of the current wallpaper
// with its title, state and playback controls over it, the weather and sound keys, the scene
// buttons when a scene is on, and a footer with the usage line, Settings… and Quit. It keeps no
// state of its own: it draws the model and calls the actions.
struct StatusPanelView {
    static constexpr double kWidth = 340;
    static constexpr double kHeroHeight = 300;

    std::shared_ptr<StatusPanelModel> model;
    StatusPanelActions actions;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
