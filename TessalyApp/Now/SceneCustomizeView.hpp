#pragma once

#include "Platform/Graphics/Geometry.hpp"
#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/Now/SceneStillSource.hpp"
#include "TessalyEngine/Scenes/SceneDescriptor.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::platform {
class IsolatedDecoder;
class NotificationCenter;
}

namespace tessaly {

class SceneCatalog;
class SceneEditor;
class TiltSettings;

// The full-window customiser of one built-in scene: the scene running live over the whole area,
// and over its right side a floating panel with the title, "Apply Wallpaper", the scene's styles,
// its options in titled sections, the tilt settings, and Shuffle and Reset; "Back" at the top
// left. Every change is written to the catalogue's option store at once and announced with the
// options-changed notification, which the customiser (like every other view of the options)
// follows by reading the store again. The editor decides the outcome: Apply (Return) applies the
// edit, Back (Escape) cancels it; both then call `onClose`. Drawn into a picture, the stage is the
// scene's still from `stills` (black without one). Main thread only.
struct SceneCustomizeView {
    // One titled group of the panel.
    struct Section {
        std::string title; // localisation key
        std::vector<SceneDescriptor::Option> options;
        bool operator==(const Section&) const = default;
    };

    std::string sceneID;
    platform::Size available;
    std::function<void()> onClose = [] {};
    std::optional<std::string> titleOverride;
    std::shared_ptr<SceneEditor> editor;
    std::shared_ptr<TiltSettings> tilt;
    std::shared_ptr<SceneCatalog> catalog;
    // Where the options-changed notification is posted and followed.
    platform::NotificationCenter* notifications = nullptr;
    SceneStillSource stills;
    // What the live stage's picture scenes read their pictures with.
    std::shared_ptr<platform::IsolatedDecoder> pictureDecoder;
    // The seed of each Shuffle (1 ... largest 64-bit value); a random one when empty.
    std::function<std::uint64_t()> seed;

    // The panel's groups: every option that is not advanced, under its group or the title of its
    // kind ("Appearance", "Behaviour", "Background"), titles in order of first appearance.
    static std::vector<Section> sections(const SceneDescriptor& descriptor);
    // The colours of a style's swatch: the longest colour list among the style's values, visited
    // in the descriptor's option order (the first met wins a tie), else "#888888"; the first
    // colour is repeated at the end so the sweep closes on itself.
    static std::vector<std::string> presetColours(const SceneDescriptor::Preset& preset, const SceneDescriptor& descriptor);

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
