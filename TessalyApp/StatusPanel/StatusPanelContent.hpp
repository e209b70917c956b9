#pragma once

#include "TessalyApp/Wallpaper/Wallpaper.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// One state of the status panel, derived from the settings models. Texts are localisation keys.
struct StatusPanelContent {
    // What the picture shows: a still picture file, nothing, or the running native scene.
    struct Preview {
        enum class Kind { file, none, scene };
        Kind kind = Kind::none;
        std::filesystem::path url; // file only
        bool operator==(const Preview&) const = default;

        static Preview file(std::filesystem::path url) { return {.kind = Kind::file, .url = std::move(url)}; }
        static Preview none() { return {}; }
        static Preview scene() { return {.kind = Kind::scene}; }
    };
    struct Chip {
        std::string id;    // "rain", "snow", "fireflies", "sound"
        std::string title; // "Rain", "Snow", "Fireflies", "Sound"
        bool isOn = false;
        bool operator==(const Chip&) const = default;
    };
    struct Scene {
        std::string id;
        std::string title;
        bool canShuffle = false;
        bool operator==(const Scene&) const = default;
    };
    // The current scene wallpaper as the scene catalogue describes it.
    struct SceneState {
        std::string id;
        std::string title;
        bool hasRandomisableOption = false;
    };
    struct Weather {
        bool rain = false, snow = false, fireflies = false, sound = false;
    };

    std::string title;
    std::string status;
    Preview preview;
    bool canStep = false;
    bool canPause = false;
    bool isPaused = false;
    std::optional<bool> isFavourite;
    bool onLockScreen = false;
    std::vector<Chip> chips;
    std::optional<Scene> scene;
    // What the desktop cannot show, said in a line of its own (empty: nothing to say).
    std::string desktopNotice;
    bool operator==(const StatusPanelContent&) const = default;

    static StatusPanelContent make(const std::optional<Wallpaper>& wallpaper, bool isOn, bool isPaused, int count,
                                   bool isFavourite, Weather weather, const std::optional<SceneState>& scene,
                                   bool onLockScreen = false);
    // "Off", "Picture", "Video", "Interactive" or "Paused".
    static std::string statusLine(const std::optional<Wallpaper>& wallpaper, bool isOn, bool isPaused);
    static Scene sceneSection(const SceneState& state);
};

} // namespace tessaly
