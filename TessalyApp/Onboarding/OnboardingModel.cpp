/*
 * Drives the tour by changing the current page and editing the live settings at once, with no
 * separate draft. Each animated move ends by taking or dropping the snapshot that "Skip for now"
 * restores. A wallpaper that must be fetched is remembered by id, and its answer counts only while
 * that id is still pending; the other backdrop choices and both skips clear it.
 */
#include "TessalyApp/Onboarding/OnboardingModel.hpp"

#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/SettingsModels/SoundSettings.hpp"
#include "TessalyApp/Wallpaper/WallpaperCatalog.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"

#include <algorithm>

namespace tessaly {

const platform::Animation& OnboardingStyle::motion() {
    static const auto animation = platform::Animation::easeOut(0.28);
    return animation;
}

OnboardingModel::OnboardingModel(WeatherSettings& settings, WallpaperSettings& wallpaper, SoundSettings& sound)
    : mSettings(settings), mWallpaper(wallpaper), mSound(sound) {}

void OnboardingModel::go(OnboardingPage::Content id) {
    // The navigator is changed as a copy and assigned whole, so the published value changes once.
    auto navigator = mNavigator.get();
    navigator.go(id);
    mNavigator = navigator;
}

void OnboardingModel::move(const std::function<void(OnboardingNavigator&)>& change) {
    platform::withAnimation(OnboardingStyle::motion(), [&] {
        auto navigator = mNavigator.get();
        change(navigator);
        mNavigator = navigator;
    });
    using enum OnboardingPage::Content;
    // Read after the move, so the snapshot belongs to the page just reached. Coming back to a page
    // takes a fresh one, and skipping then undoes only what changed since that arrival.
    const auto id = mNavigator->current().id;
    if (id == weather || id == backdrop || id == sound) mEntered = OnboardingChoices::read(mSettings, mWallpaper, mSound);
    else mEntered.reset();
}

void OnboardingModel::back() {
    move([](OnboardingNavigator& navigator) {
        if (navigator.index > 0) --navigator.index;
    });
}

void OnboardingModel::skipTour() {
    // Choices already made stay; only a wallpaper still on its way is dropped.
    mPendingPick.reset();
    move([](OnboardingNavigator& navigator) { navigator.go(OnboardingPage::Content::permissions); });
}

void OnboardingModel::advance() {
    move([](OnboardingNavigator& navigator) {
        if (navigator.index + 1 < navigator.pages.size()) ++navigator.index;
    });
}

void OnboardingModel::primary() {
    // With six pages, index 5 finishes the tour and lower ones advance.
    if (mNavigator->index + 1 == mNavigator->pages.size()) {
        if (onFinish) onFinish();
        return;
    }
    advance();
}

void OnboardingModel::skipForNow() {
    mPendingPick.reset();
    // Restoring comes before advance(), which replaces or clears the snapshot.
    if (mEntered) mEntered->restore(mSettings, mWallpaper, mSound);
    advance();
}

std::string OnboardingModel::primaryTitle() const {
    if (mNavigator->index == 0) return "Take the tour";
    if (mNavigator->index + 1 == mNavigator->pages.size()) return "Start tessaly";
    return "Continue";
}

OnboardingModel::Choice OnboardingModel::choice() const {
    // The wallpaper is asked first, so it wins when the sky is on too.
    if (mWallpaper.isOn()) return Choice::gallery;
    if (mSettings.skyOn()) return Choice::liveSky;
    return Choice::mine;
}

void OnboardingModel::useMine() {
    mPendingPick.reset();
    mWallpaper.setOn(false);
    mSettings.setSkyOn(false);
}

void OnboardingModel::useLiveSky() {
    mPendingPick.reset();
    mWallpaper.setOn(false);
    mSettings.setSkyOn(true);
}

void OnboardingModel::useGallery(const std::vector<Wallpaper>& picks) {
    mPendingPick.reset();
    auto selected = WallpaperCatalog::wallpaper(mWallpaper.selectedID(), mWallpaper.catalog());
    const auto onDisk = [this](const Wallpaper& wallpaper) { return mWallpaper.isUsable(wallpaper); };
    if (!selected || !onDisk(*selected)) {
        const auto first = std::find_if(picks.begin(), picks.end(), onDisk);
        if (first != picks.end()) mWallpaper.choose(*first);
        // Looked up again, since choose() may have changed the selection.
        selected = WallpaperCatalog::wallpaper(mWallpaper.selectedID(), mWallpaper.catalog());
    }
    // With nothing usable, both backdrop switches stay as they were.
    if (!selected || !onDisk(*selected)) return;
    mSettings.setSkyOn(false);
    mWallpaper.setOn(true);
}

std::vector<Wallpaper> OnboardingModel::picks(const std::vector<Wallpaper>& library,
                                              const WallpaperSettings& wallpaper) {
    std::vector<Wallpaper> ordered;
    const auto onDisk = [&](const Wallpaper& item) { return wallpaper.isUsable(item); };
    // Two passes keep list order within each part. With B, D and E on disk out of A to E, the
    // result is B, D, E, A, and C falls to the limit of four.
    std::copy_if(library.begin(), library.end(), std::back_inserter(ordered), onDisk);
    std::copy_if(library.begin(), library.end(), std::back_inserter(ordered),
                 [&](const Wallpaper& item) { return !onDisk(item); });
    if (ordered.size() > 4) ordered.resize(4);
    return ordered;
}

void OnboardingModel::fetchAndUse(const Wallpaper& wallpaper) {
    // Set before the fetch, because an answer given within the call is compared with it.
    mPendingPick = wallpaper.id;
    // The shared flag outlives the model and is tested first, so a late answer touches no member
    // of a destroyed one.
    const auto arrived = [this, alive = mAlive, id = wallpaper.id](std::optional<Wallpaper> fetched) {
        // A late answer for a pick the user has since replaced, skipped or closed does nothing.
        if (!*alive || mPendingPick != id) return;
        mPendingPick.reset();
        if (!fetched || !mWallpaper.isUsable(*fetched)) return;
        mWallpaper.choose(*fetched);
        mSettings.setSkyOn(false);
        mWallpaper.setOn(true);
    };
    if (fetch) return fetch(wallpaper, arrived);
    arrived(mWallpaper.isUsable(wallpaper) ? std::optional<Wallpaper>(wallpaper) : std::nullopt);
}

void OnboardingModel::toggle(WeatherKind kind) { mSettings.setOn(kind, !mSettings.isOn(kind)); }

void OnboardingModel::pickRainKind(RainKind kind) {
    // The kind is set before rain goes on, so rain starts as the picked kind. Picking never
    // switches rain off.
    mSettings.setRainKind(kind);
    if (!mSettings.rainOn()) mSettings.setRainOn(true);
}

} // namespace tessaly
