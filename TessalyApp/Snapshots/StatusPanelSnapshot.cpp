/*
 * Draws the status panel for a sample scene wallpaper and a sample picture wallpaper, then the
 * scene customiser with and without a long title, each in light and dark. `render` fills the panel
 * models from `content`, adds a preview and a usage line, and passes the views on to be written.
 * One lookup of stills over the output folder serves both the scene panel and the customiser.
 * `names` builds the file names separately from `render`, so a picture added or renamed in one
 * must change in the other too.
 */
#include "TessalyApp/Snapshots/StatusPanelSnapshot.hpp"

#include "Platform/UI/Shape.hpp"
#include "TessalyApp/Wallpaper/PictureThumbnail.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Now/SceneCustomizeView.hpp"
#include "TessalyApp/Now/SceneStillSource.hpp"
#include "TessalyApp/Snapshots/SnapshotDesk.hpp"
#include "TessalyApp/Snapshots/SettingsSnapshot.hpp"
#include "TessalyApp/StatusPanel/StatusPanelContent.hpp"
#include "TessalyApp/StatusPanel/StatusPanelModel.hpp"
#include "TessalyApp/StatusPanel/StatusPanelView.hpp"
#include "TessalyApp/Wallpaper/WallpaperCatalog.hpp"
#include "TessalyEngine/Scenes/Dice/DiceScene.hpp"

#include <algorithm>

namespace tessaly::StatusPanelSnapshot {

namespace {

// Rain and sound carry true, snow and fireflies false, so a single picture holds both states of a
// chip.
std::vector<StatusPanelContent::Chip> chips() {
    return {{"rain", "Rain", true}, {"snow", "Snow", false}, {"fireflies", "Fireflies", false}, {"sound", "Sound", true}};
}

// `isScene` picks the preview, the favourite mark and the scene section, while `canPause` looks at
// the wallpaper's own kind. The caller must therefore pass a flag that agrees with the wallpaper.
StatusPanelContent content(const Wallpaper& wallpaper, bool isScene) {
    const auto kind = wallpaper.source.kind;
    StatusPanelContent content{
        .title = wallpaper.title,
        .status = StatusPanelContent::statusLine(wallpaper, true, false),
        .preview = isScene ? StatusPanelContent::Preview::scene()
                           : StatusPanelContent::Preview::file(wallpaper.source.stillURL()),
        .canStep = true,
        .canPause = kind == WallpaperSource::Kind::video || kind == WallpaperSource::Kind::scene,
        .isPaused = false,
        .isFavourite = isScene,
        .onLockScreen = false,
        .chips = chips()};
    if (isScene) {
        const auto& dice = DiceScene::descriptor();
        // A scene without options yields an empty list, for which `any_of` is false. `value_or`
        // returns a temporary, and binding it to this reference keeps it alive to the end of the
        // block.
        const auto& options = dice.options.value_or(std::vector<SceneDescriptor::Option>{});
        content.scene = StatusPanelContent::sceneSection(
            {.id = dice.id,
             .title = dice.title,
             .hasRandomisableOption = std::ranges::any_of(options, [](const auto& option) { return option.randomisable; })});
    }
    return content;
}


std::string write(const std::shared_ptr<StatusPanelModel>& model, const std::string& path, bool dark) {
    // The background is applied before the clip, so the rounded corners cut through it as well.
    // The actions are left empty because the panel is only drawn.
    const auto panel = platform::AnyView(StatusPanelView{.model = model, .actions = {}})
                           .background(Glass::page)
                           .clipShape(platform::RoundedRectangle(14));
    return SettingsSnapshot::write(panel, path, dark);
}

} // namespace

std::optional<Wallpaper> sceneWallpaper() {
    // The dice scene, whose still the scene panel shows under its title; any built-in scene where
    // the dice are not shipped.
    const auto& bundled = WallpaperCatalog::bundled();
    const auto isScene = [](const Wallpaper& w) { return w.source.kind == WallpaperSource::Kind::scene; };
    // The search runs twice: first for the dice scene by its id, then for the first scene of any
    // id. If both fail the result is empty, which `render` turns into an exception.
    auto found = std::ranges::find_if(
        bundled, [&](const Wallpaper& w) { return isScene(w) && w.id == DiceScene::descriptor().id; });
    if (found == bundled.end()) found = std::ranges::find_if(bundled, isScene);
    return found == bundled.end() ? std::nullopt : std::optional(*found);
}

// Also asked by the mode wrapper to decide whether picture panels are expected, so the list and
// the drawing follow the same answer. An empty catalogue gives none.
std::optional<Wallpaper> pictureWallpaper() {
    const auto& pictures = WallpaperCatalog::pictures();
    return pictures.empty() ? std::nullopt : std::optional(pictures.front());
}

// Gives eight names with a picture and six without: two or four panels, then four customiser
// pictures, in the order `render` writes them.
std::vector<std::string> names(bool hasPicture) {
    std::vector<std::string> list;
    for (const char* look : {"light", "dark"}) {
        list.push_back(std::string("panel-scene-") + look + ".png");
        if (hasPicture) list.push_back(std::string("panel-picture-") + look + ".png");
    }
    for (const char* look : {"light", "dark"}) {
        list.push_back(std::string("scene-customize-") + look + ".png");
        list.push_back(std::string("scene-customize-long-") + look + ".png");
    }
    return list;
}

std::vector<std::string> render(const std::string& folder, SnapshotDesk& desk) {
    const auto scene = sceneWallpaper();
    if (!scene) throw SettingsSnapshot::SnapshotError::noDefaults();
    const auto picture = pictureWallpaper();

    // The panel and the customiser's stage show the dice still kept in the folder (none: no picture).
    const auto stills = SceneStillSource::folder(folder);
    const auto& dice = DiceScene::descriptor().id;
    // One scene model serves both looks, since only the `dark` flag differs between the two
    // drawings.
    auto sceneModel = std::make_shared<StatusPanelModel>(content(*scene, true));
    sceneModel->setPreview(stills(dice));
    // Fixed text instead of a measurement, so the line reads the same in each run.
    sceneModel->setUsage("tessaly · CPU 0.3% · 48 MB");

    std::vector<std::string> paths;
    for (const bool dark : {false, true}) {
        const std::string look = dark ? "dark" : "light";
        paths.push_back(write(sceneModel, folder + "/panel-scene-" + look + ".png", dark));
        if (picture) {
            // Made anew for each look, so the thumbnail is also produced twice, through the desk's
            // decoder.
            auto model = std::make_shared<StatusPanelModel>(content(*picture, false));
            model->setPreview(pictureThumbnail(*desk.pictureDecoder, picture->source.stillURL(), 800));
            model->setUsage("tessaly · CPU 0.2% · 22 MB");
            paths.push_back(write(model, folder + "/panel-picture-" + look + ".png", dark));
        }
    }
    // Comes from the application made for the desk, whose maker must have set it. The customiser
    // takes its editor, tilt settings and catalogue from here.
    const auto& environment = *desk.app.environment;
    for (const bool dark : {false, true}) {
        const std::string look = dark ? "dark" : "light";
        for (const bool long_ : {false, true}) {
            // The available size matches the 1200 by 780 frame applied when the view is written,
            // so the two have to change together. The long title replaces the usual one only in
            // the "long-" pictures, such as "scene-customize-long-dark.png".
            const auto customiser = SceneCustomizeView{
                .sceneID = dice,
                .available = {1200, 780},
                .onClose = [] {},
                .titleOverride = long_ ? std::optional<std::string>("Fogged Glass on a Rainy Window at Midnight") : std::nullopt,
                .editor = environment.sceneEditor,
                .tilt = environment.tiltSettings,
                .catalog = environment.sceneCatalog,
                .notifications = &desk.server->notificationCenter(),
                .stills = stills};
            paths.push_back(SettingsSnapshot::write(platform::AnyView(customiser).frame({.width = 1200, .height = 780}),
                                                    folder + "/scene-customize-" + (long_ ? "long-" : "") + look + ".png",
                                                    dark));
        }
    }
    return paths;
}

} // namespace tessaly::StatusPanelSnapshot
