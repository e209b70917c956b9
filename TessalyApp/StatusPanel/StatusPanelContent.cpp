/*
 * Turns the wallpaper, the on and paused flags, the weather switches and the scene state into one
 * plain value for the panel to draw. make is the entry point and gets its status text and scene
 * part from the two smaller functions; none of them keeps state.
 */
#include "TessalyApp/StatusPanel/StatusPanelContent.hpp"

namespace tessaly {

std::string StatusPanelContent::statusLine(const std::optional<Wallpaper>& wallpaper, bool isOn, bool isPaused) {
    // Off wins over the rest: a paused video with isOn false reads "Off", not "Paused".
    if (!isOn || !wallpaper) return "Off";
    switch (wallpaper->source.kind) {
    case WallpaperSource::Kind::image: return "Picture";
    case WallpaperSource::Kind::video: return isPaused ? "Paused" : "Video";
    case WallpaperSource::Kind::scene: return isPaused ? "Paused" : "Interactive";
    }
    return "Off";
}

StatusPanelContent::Scene StatusPanelContent::sceneSection(const SceneState& state) {
    return {.id = state.id, .title = state.title, .canShuffle = state.hasRandomisableOption};
}

StatusPanelContent StatusPanelContent::make(const std::optional<Wallpaper>& wallpaper, bool isOn, bool isPaused,
                                            int count, bool isFavourite, Weather weather,
                                            const std::optional<SceneState>& scene, bool onLockScreen) {
    StatusPanelContent content;
    content.title = wallpaper ? wallpaper->title : "No Wallpaper";
    content.status = statusLine(wallpaper, isOn, isPaused);
    if (!wallpaper) content.preview = Preview::none();
    else if (wallpaper->source.kind == WallpaperSource::Kind::scene) content.preview = Preview::scene();
    else content.preview = Preview::file(wallpaper->source.stillURL());
    // With one wallpaper or none there is no other to step to.
    content.canStep = count > 1;
    const bool moves = wallpaper && wallpaper->source.kind != WallpaperSource::Kind::image;
    // A still picture has nothing to pause, and neither has a wallpaper that is off.
    content.canPause = isOn && moves;
    content.isPaused = isPaused;
    // Without a wallpaper this stays empty, which is different from false: the view then shows no
    // heart.
    if (wallpaper) content.isFavourite = isFavourite;
    content.onLockScreen = onLockScreen;
    content.chips = {{"rain", "Rain", weather.rain},
                     {"snow", "Snow", weather.snow},
                     {"fireflies", "Fireflies", weather.fireflies},
                     {"sound", "Sound", weather.sound}};
    if (isOn && wallpaper && wallpaper->source.kind == WallpaperSource::Kind::scene && scene)
        content.scene = sceneSection(*scene);
    return content;
}

} // namespace tessaly
