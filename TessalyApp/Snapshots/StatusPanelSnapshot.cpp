#include "TessalyApp/Snapshots/StatusPanelSnapshot.hpp"

#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/UI/Shape.hpp"
#include "TessalyApp/AppDelegate.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Snapshots/SettingsSnapshot.hpp"
#include "TessalyApp/StatusPanel/StatusPanelContent.hpp"
#include "TessalyApp/StatusPanel/StatusPanelModel.hpp"
#include "TessalyApp/StatusPanel/StatusPanelView.hpp"
#include "TessalyApp/Wallpaper/WallpaperCatalog.hpp"
#include "TessalyEngine/Scenes/Dice/DiceScene.hpp"

#include <algorithm>

namespace tessaly::StatusPanelSnapshot {

namespace {

std::vector<StatusPanelContent::Chip> chips() {
    return {{"rain", "Rain", true}, {"snow", "Snow", false}, {"fireflies", "Fireflies", false}, {"sound", "Sound", true}};
}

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
        const auto& options = dice.options.value_or(std::vector<SceneDescriptor::Option>{});
        content.scene = StatusPanelContent::sceneSection(
            {.id = dice.id,
             .title = dice.title,
             .hasRandomisableOption = std::ranges::any_of(options, [](const auto& option) { return option.randomisable; })});
    }
    return content;
}

std::shared_ptr<const platform::Bitmap> diceStill(const std::string& folder) {
    try {
        return std::make_shared<const platform::Bitmap>(platform::decodeImageFile(folder + "/" + kDiceStill));
    } catch (const std::exception&) {
        return nullptr; // no still: the panel shows no picture
    }
}

std::string write(const std::shared_ptr<StatusPanelModel>& model, const std::string& path, bool dark) {
    const auto panel = platform::AnyView(StatusPanelView{.model = model, .actions = {}})
                           .background(Glass::page)
                           .clipShape(platform::RoundedRectangle(14));
    return SettingsSnapshot::write(panel, path, dark);
}

} // namespace

std::optional<Wallpaper> sceneWallpaper() {
    const auto& bundled = WallpaperCatalog::bundled();
    const auto found = std::ranges::find_if(bundled, [](const Wallpaper& w) { return w.source.kind == WallpaperSource::Kind::scene; });
    return found == bundled.end() ? std::nullopt : std::optional(*found);
}

std::optional<Wallpaper> pictureWallpaper() {
    const auto& pictures = WallpaperCatalog::pictures();
    return pictures.empty() ? std::nullopt : std::optional(pictures.front());
}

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

std::vector<std::string> render(const std::string& folder) {
    const auto scene = sceneWallpaper();
    if (!scene) throw SettingsSnapshot::SnapshotError::noDefaults();
    const auto picture = pictureWallpaper();

    auto sceneModel = std::make_shared<StatusPanelModel>(content(*scene, true));
    sceneModel->setPreview(diceStill(folder));
    sceneModel->setUsage("tessaly · CPU 0.3% · 48 MB");

    std::vector<std::string> paths;
    for (const bool dark : {false, true}) {
        const std::string look = dark ? "dark" : "light";
        paths.push_back(write(sceneModel, folder + "/panel-scene-" + look + ".png", dark));
        if (picture) {
            auto model = std::make_shared<StatusPanelModel>(content(*picture, false));
            model->setPreview(AppDelegate::thumbnail(picture->source.stillURL(), 800));
            model->setUsage("tessaly · CPU 0.2% · 22 MB");
            paths.push_back(write(model, folder + "/panel-picture-" + look + ".png", dark));
        }
    }
    // The scene customiser's pictures come once its view is part of the build; until then the
    // mode's list reports them as not drawn.
    return paths;
}

} // namespace tessaly::StatusPanelSnapshot
