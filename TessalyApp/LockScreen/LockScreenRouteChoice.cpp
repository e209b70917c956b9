#include "TessalyApp/LockScreen/LockScreenRouteChoice.hpp"

#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Foundation/Verify.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "TessalyEngine/Scenes/SceneOptionStore.hpp"
#include "TessalyEngine/Scenes/ScenePictures.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"

#include <algorithm>
#include <set>

namespace tessaly {

namespace fs = std::filesystem;
using Kind = WallpaperSource::Kind;

LockScreenRouteChoice::LockScreenRouteChoice(Inputs inputs, Routes routes)
    : mInputs(std::move(inputs)), mRoutes(std::move(routes)) {
    platform::verify(mInputs.presence != nullptr, "the lock-screen routes ask a file presence");
    if (!mInputs.optionValues)
        mInputs.optionValues = [](const SceneDescriptor& scene) {
            return SceneOptionStore(platform::UserDefaults::standard()).values(scene);
        };
    if (!mInputs.resolvePicture)
        mInputs.resolvePicture = [](const std::string& key) { return ScenePictures::resolve(key); };
    if (!mInputs.isNative)
        mInputs.isNative = [](const std::string& id) {
            return NativeScenes::typeFor(id) != nullptr;
        };
}

std::optional<LockScreenRouteChoice::Wallpaper> LockScreenRouteChoice::selected() const {
    const auto id = mInputs.selectedID();
    if (!id) return std::nullopt;
    for (auto& item : mInputs.catalog())
        if (item.id == *id) return item;
    return std::nullopt;
}

bool LockScreenRouteChoice::hasFile(const std::optional<Wallpaper>& selected) const {
    // Asked on a worker; a file whose disk has not answered yet counts as there, as the desktop's.
    return mInputs.wallpaperIsOn() && selected &&
           mInputs.presence->exists(selected->source.url).value_or(true);
}

LockScreenPicture LockScreenRouteChoice::mainFrame() {
    return LockScreenPicture::frame([weak = weak_from_this()]() -> std::optional<platform::Bitmap> {
        auto self = weak.lock();
        if (!self) return std::nullopt;
        return self->mInputs.mainSnapshot();
    });
}

void LockScreenRouteChoice::updateLockScreen() {
    auto& settings = *mRoutes.settings;
    const auto item = selected();
    const bool file = hasFile(item);
    const bool showable = file && item->source.kind != Kind::video;
    const bool live = settings.liveWallpaper() &&
                      settings.wallpaperRoute() == LockScreenRules::WallpaperRoute::system &&
                      showable;
    bool mirrorStoodDown = false;
    if (live && mRoutes.mirror->isShowing()) {
        mRoutes.mirror->restore();
        mirrorStoodDown = true;
    }
    updateWallpaperExtension(live);
    mRoutes.service->apply(live, settings.liveWallpaper(), mirrorStoodDown);
    if (live || !mRoutes.mirror->isOn()) return;
    const auto again = file ? selected() : std::nullopt;
    if (!again) {
        mRoutes.mirror->restore();
        return;
    }
    switch (again->source.kind) {
    case Kind::image:
        mRoutes.mirror->show(LockScreenPicture::file(again->source.url), ownDisplayPictures());
        break;
    case Kind::scene:
        mRoutes.mirror->show(mainFrame(), ownDisplayPictures());
        break;
    case Kind::video:
        mRoutes.mirror->restore();
        break;
    }
}

void LockScreenRouteChoice::updateWallpaperExtension(bool live) {
    auto& writer = *mRoutes.writer;
    if (live) {
        if (const auto item = selected()) {
            switch (item->source.kind) {
            case Kind::image:
                writer.show(item->source.url, item->title);
                break;
            case Kind::scene:
                writer.show(mainFrame().producer(), item->title, sceneRequest(*item));
                break;
            case Kind::video:
                writer.clear();
                return;
            }
            writer.showOnDisplays(ownDisplayPictures());
            return;
        }
    }
    if (mRoutes.settings->liveWallpaper()) writer.clear();
}

std::map<std::string, LockScreenPicture> LockScreenRouteChoice::ownDisplayPictures() {
    const auto connected = mInputs.connectedScreenKeys();
    const auto selectedID = mInputs.selectedID();
    std::map<std::string, LockScreenPicture> pictures;
    for (const auto& [key, item] : mInputs.ownWallpapers()) {
        if (std::ranges::find(connected, key) == connected.end()) continue;
        if (selectedID && *selectedID == item.id) continue;
        switch (item.source.kind) {
        case Kind::image:
            pictures.emplace(key, LockScreenPicture::file(item.source.url));
            break;
        case Kind::scene:
            pictures.emplace(key,
                             LockScreenPicture::frame([weak = weak_from_this(),
                                                       key]() -> std::optional<platform::Bitmap> {
                                 auto self = weak.lock();
                                 if (!self) return std::nullopt;
                                 return self->mInputs.displaySnapshot(key);
                             }));
            break;
        case Kind::video:
            break;
        }
    }
    return pictures;
}

std::optional<LockScreenExchangeWriter::SceneRequest>
LockScreenRouteChoice::sceneRequest(const Wallpaper& item) {
    const auto manifest = mInputs.sceneManifest(item.id);
    if (!manifest) return std::nullopt;
    const auto folder = mInputs.sceneFolder();
    if (!folder) return std::nullopt;
    if (!mInputs.isNative(item.id)) return std::nullopt;
    auto options = mInputs.optionValues(*manifest);
    std::set<std::string> keys{"desktop"};
    for (const auto& [option, value] : options)
        keys.insert(value);
    std::map<std::string, fs::path> pictures;
    for (const auto& key : keys) {
        const auto url = mInputs.resolvePicture(key);
        std::error_code error;
        if (!url || fs::is_directory(*url, error) || !fs::exists(*url, error)) continue;
        pictures[key] = *url;
    }
    const auto energy = mInputs.energy();
    return LockScreenExchangeWriter::SceneRequest{.id = item.id,
                                                  .options = std::move(options),
                                                  .assets = *folder,
                                                  .pictures = std::move(pictures),
                                                  .mode = energy.mode,
                                                  .pauseOnBattery = energy.pauseOnBattery,
                                                  .pauseInLowPowerMode =
                                                      energy.pauseInLowPowerMode};
}

} // namespace tessaly
