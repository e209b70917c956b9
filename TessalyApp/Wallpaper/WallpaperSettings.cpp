/*
 * Keeps the user's wallpaper choices in memory and in the user defaults, and resolves them against
 * a catalogue that can be replaced while running. The constructor loads without writing back;
 * after that the setters store a value and announce it through changes. A shared selection serves
 * every display, and a map by display holds the exceptions. Choices by hand, the light, the preset
 * and the sky switch all end in these setters, and a new catalogue enters through update, which
 * checks the selection again.
 */
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Verify.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "TessalyApp/Wallpaper/WallpaperCatalog.hpp"
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"

#include <algorithm>
#include <set>
#include <system_error>

namespace tessaly {

using platform::PropertyList;

namespace {
// These names are the stored format: after a renaming, a value saved under the old name would no
// longer be found.
constexpr std::string_view kOn = "wallpaper.on";
constexpr std::string_view kSelected = "wallpaper.selected";
constexpr std::string_view kFollowsPreset = "wallpaper.followsPreset";
constexpr std::string_view kFollowsTime = "wallpaper.followsTime";
constexpr std::string_view kByDisplay = "wallpaper.byDisplay";
constexpr std::string_view kResumesAfterSky = "wallpaper.resumesAfterSky";
constexpr std::string_view kFavorites = "wallpaper.favorites";

// Tells a missing or non-boolean entry from a stored false, which lets the caller pick the
// default, true for followsPreset.
std::optional<bool> storedBool(const platform::UserDefaults& defaults, std::string_view key) {
    const auto object = defaults.object(key);
    return object ? object->boolean() : std::nullopt;
}
} // namespace

WallpaperSettings::WallpaperSettings(platform::UserDefaults defaults, std::vector<Wallpaper> catalog, Usable isUsable)
    : WallpaperSettings(std::move(defaults), std::move(isUsable),
                        std::make_shared<const std::vector<Wallpaper>>(std::move(catalog))) {}

WallpaperSettings::WallpaperSettings(platform::UserDefaults defaults, Usable isUsable, Catalog catalog)
    : mDefaults(std::move(defaults)), mCatalog(*this, std::move(catalog)), mIsUsable(std::move(isUsable)) {
    mIsOn = storedBool(mDefaults, kOn).value_or(false);
    mResumesAfterSky = mDefaults.boolForKey(kResumesAfterSky);
    // Only a stored selection that is in the catalogue and usable is taken up at once.
    if (const auto stored = usable(mDefaults.stringForKey(kSelected))) {
        mSelectedID = std::optional<std::string>(stored->id);
    } else {
        // Otherwise the first usable wallpaper is shown without being stored. With "b" stored but
        // its file missing, "a" is selected, the flag is set and "b" stays in the defaults, so
        // update can return to it. With nothing stored the flag stays false, as there is nothing
        // to return to.
        const auto first = std::ranges::find_if(*mCatalog.get(), mIsUsable);
        if (first != mCatalog.get()->end()) mSelectedID = std::optional<std::string>(first->id);
        mSelectionStandsIn = mDefaults.stringForKey(kSelected).has_value();
    }
    mFollowsPreset = storedBool(mDefaults, kFollowsPreset).value_or(true);
    mFollowsTime = storedBool(mDefaults, kFollowsTime).value_or(false);
    mFavorites = mDefaults.stringArrayForKey(kFavorites).value_or(std::vector<std::string>{});
    // Taken whole or not at all: a single value that is not a string, as in {A: "x", B: 7}, leaves
    // the map empty rather than half loaded.
    if (const auto dictionary = mDefaults.dictionaryForKey(kByDisplay)) {
        ByDisplay entries;
        bool allStrings = true;
        for (const auto& [key, value] : *dictionary) {
            if (!value.string()) {
                allStrings = false;
                break;
            }
            entries.emplace(key, *value.string());
        }
        if (allStrings) mByDisplay = std::move(entries);
    }
}

// No path means not usable, but an unknown answer counts as there, so a slow disk does not cost
// the user the selection.
bool WallpaperSettings::fileExists(FilePresence& presence, const Wallpaper& wallpaper) {
    return !wallpaper.source.url.empty() && presence.exists(wallpaper.source.url).value_or(true);
}

WallpaperSettings::Usable WallpaperSettings::whenFileExists(std::shared_ptr<FilePresence> presence) {
    platform::verify(presence != nullptr, "a wallpaper's file is asked of a file presence");
    return [presence = std::move(presence)](const Wallpaper& wallpaper) { return fileExists(*presence, wallpaper); };
}

std::shared_ptr<WallpaperSettings> WallpaperSettings::makeStandard(platform::MainLoop& loop, WallpaperLibrary& library) {
    return make(loop, library, platform::UserDefaults::standard());
}

std::shared_ptr<WallpaperSettings> WallpaperSettings::make(platform::MainLoop& loop, WallpaperLibrary& library,
                                                           platform::UserDefaults defaults) {
    // The constructor gets the library's present list here, which is why the subscription below
    // drops its first value.
    auto settings = std::make_shared<WallpaperSettings>(std::move(defaults), whenFileExists(library.presence()),
                                                        library.sharedWallpapers());
    // The settings hold the subscription, so a strong pointer inside it would keep them alive for
    // good.
    std::weak_ptr<WallpaperSettings> weak = settings;
    // Taken on the loop's next turn: the library's subscribers run before it holds the new list,
    // and what a new selection sets off reads the library.
    settings->setLibraryChanges(library.wallpapersPublisher().dropFirst().receiveOn(loop).sink(
        [weak](const Catalog& list) {
            if (auto self = weak.lock()) self->update(list);
        }));
    return settings;
}

// Both tests matter: the id must be in the present catalogue, and the wallpaper must pass the
// predicate given at construction.
std::optional<Wallpaper> WallpaperSettings::usable(const std::optional<std::string>& id) const {
    auto found = WallpaperCatalog::wallpaper(id, *mCatalog.get());
    if (found && mIsUsable(*found)) return found;
    return std::nullopt;
}

void WallpaperSettings::setOn(bool value) {
    mIsOn = value;
    mDefaults.set(kOn, value);
    changes.send();
    // Once the wallpaper is on, there is nothing left to resume. Without this, a later
    // skySwitched(false) would act on an outdated flag.
    if (mIsOn && mResumesAfterSky) setResumesAfterSky(false);
}

void WallpaperSettings::setSelectedID(std::optional<std::string> value) {
    // Any selection made through here replaces the stored one, so update must no longer go back to
    // the older id.
    mSelectionStandsIn = false;
    mSelectedID = value;
    if (value) mDefaults.set(kSelected, *value);
    else mDefaults.removeObject(kSelected);
    changes.send();
}

void WallpaperSettings::setFollowsPreset(bool value) {
    mFollowsPreset = value;
    mDefaults.set(kFollowsPreset, value);
    changes.send();
}

void WallpaperSettings::setFollowsTime(bool value) {
    mFollowsTime = value;
    mDefaults.set(kFollowsTime, value);
    changes.send();
}

void WallpaperSettings::setResumesAfterSky(bool value) {
    mResumesAfterSky = value;
    mDefaults.set(kResumesAfterSky, value);
    changes.send();
}

void WallpaperSettings::setByDisplay(ByDisplay value) {
    PropertyList::Dictionary stored;
    // The stored copy is built before value is moved into the member; afterwards value could no
    // longer be relied on.
    for (const auto& [key, id] : value) stored.emplace(key, id);
    mByDisplay = std::move(value);
    mDefaults.set(kByDisplay, std::move(stored));
    changes.send();
}

void WallpaperSettings::setFavorites(std::vector<std::string> value) {
    PropertyList::Array stored;
    for (const auto& id : value) stored.emplace_back(id);
    mFavorites = std::move(value);
    mDefaults.set(kFavorites, std::move(stored));
    changes.send();
}

std::optional<Wallpaper> WallpaperSettings::selected() const {
    // Looks in the catalogue only and does not ask whether the wallpaper is usable, unlike
    // usable().
    return WallpaperCatalog::wallpaper(mSelectedID.get(), *mCatalog.get());
}

std::vector<Wallpaper> WallpaperSettings::favoriteWallpapers() const {
    std::vector<Wallpaper> result;
    // Keeps the order of the favourites. An id the catalogue lacks is skipped here but stays
    // stored, so it shows again if a later catalogue has it.
    for (const auto& id : mFavorites.get())
        if (auto found = WallpaperCatalog::wallpaper(id, *mCatalog.get())) result.push_back(std::move(*found));
    return result;
}

std::map<std::string, Wallpaper> WallpaperSettings::ownWallpapers() const {
    std::map<std::string, Wallpaper> result;
    for (const auto& [key, id] : mByDisplay.get())
        if (auto found = usable(id)) result.emplace(key, std::move(*found));
    return result;
}

std::optional<Wallpaper> WallpaperSettings::wallpaper(const std::string& forDisplay) const {
    // An own entry that is not usable falls back to the shared selection but stays in the map, so
    // it counts again once it is usable.
    if (const auto entry = mByDisplay->find(forDisplay); entry != mByDisplay->end())
        if (auto found = usable(entry->second)) return found;
    return selected();
}

std::optional<std::string> WallpaperSettings::targetWallpaperID(const std::vector<std::string>& connected) const {
    // The target counts only while it is connected along with at least one other display;
    // otherwise the answer is the shared selection.
    if (mTarget.get() && connected.size() > 1 && std::ranges::find(connected, *mTarget.get()) != connected.end()) {
        const auto shown = wallpaper(*mTarget.get());
        return shown ? std::optional<std::string>(shown->id) : std::nullopt;
    }
    return mSelectedID;
}

bool WallpaperSettings::differs(const std::vector<std::string>& keys) const {
    // No wallpaper is a value of its own in this set, so one display with a wallpaper and one
    // without do differ. An empty list of keys does not.
    std::set<std::optional<std::string>> shown;
    for (const auto& key : keys) {
        const auto found = wallpaper(key);
        shown.insert(found ? std::optional<std::string>(found->id) : std::nullopt);
    }
    return shown.size() > 1;
}

void WallpaperSettings::choose(const Wallpaper& wallpaper) {
    const bool differsFromSelection = mSelectedID.get() != wallpaper.id;
    // A different choice by hand ends following the time, or the next change of light could
    // replace it. Choosing the current wallpaper again changes nothing.
    if (mFollowsTime && differsFromSelection) setFollowsTime(false);
    if (differsFromSelection) setSelectedID(wallpaper.id);
}

void WallpaperSettings::choose(const Wallpaper& wallpaper, const std::optional<std::string>& target,
                               const std::vector<std::string>& connected) {
    if (target && connected.size() > 1 && std::ranges::find(connected, *target) != connected.end()) {
        auto copy = mByDisplay.get();
        copy.erase(*target);
        // The first display is served by the shared selection, so the others are pinned to the old
        // one before it changes. With A, B and C connected, x selected and C on z, choosing y for
        // A stores B as x, keeps C on z and then selects y.
        if (*target == connected.front()) {
            if (mSelectedID.get())
                for (const auto& key : connected)
                    if (key != *target && !copy.contains(key)) copy.emplace(key, *mSelectedID.get());
            setByDisplay(std::move(copy));
            choose(wallpaper);
        } else {
            // Another display just gets an entry of its own, and the shared selection stays as it
            // is.
            copy[*target] = wallpaper.id;
            setByDisplay(std::move(copy));
        }
        tidyDisplays(connected);
        return;
    }
    // Without a valid target the choice is for every display, so all own entries go, those of
    // disconnected displays included.
    if (!mByDisplay->empty()) setByDisplay({});
    choose(wallpaper);
}

void WallpaperSettings::tidyDisplays(const std::vector<std::string>& connected) {
    if (!mSelectedID.get()) return;
    auto kept = mByDisplay.get();
    // An entry equal to the selection is redundant, and without it the display follows later
    // selections. With y selected, B on y is dropped and C on z stays; a disconnected D on y stays
    // too, since only connected displays are tidied.
    const auto dropped = std::erase_if(kept, [&](const auto& entry) {
        return std::ranges::find(connected, entry.first) != connected.end() && entry.second == *mSelectedID.get();
    });
    if (dropped > 0) setByDisplay(std::move(kept));
}

void WallpaperSettings::useShared(const std::string& onDisplay) {
    if (!mByDisplay->contains(onDisplay)) return;
    auto copy = mByDisplay.get();
    copy.erase(onDisplay);
    setByDisplay(std::move(copy));
}

void WallpaperSettings::toggleFavorite(const Wallpaper& wallpaper) {
    auto list = mFavorites.get();
    if (const auto found = std::ranges::find(list, wallpaper.id); found != list.end()) list.erase(found);
    else list.push_back(wallpaper.id);
    setFavorites(std::move(list));
}

// Switching the sky on turns off a running wallpaper and remembers that it did. Switching it off
// restores the wallpaper only if that flag is still set, so one that was off beforehand stays off.
void WallpaperSettings::skySwitched(bool on) {
    if (on) {
        if (!mIsOn) return;
        setOn(false);
        setResumesAfterSky(true);
        return;
    }
    if (!mResumesAfterSky) return;
    // The flag is used up even when no selected wallpaper is found, so a later switch does not act
    // on it.
    setResumesAfterSky(false);
    if (!mIsOn && selected()) setOn(true);
}

void WallpaperSettings::lightChanged(Wallpaper::Light light) {
    if (!mFollowsTime) return;
    std::vector<Wallpaper> candidates;
    // Scenes are left out of the candidates, so the light cannot switch the desktop to one.
    for (const auto& wallpaper : *mCatalog.get())
        if (mIsUsable(wallpaper) && wallpaper.source.kind != WallpaperSource::Kind::scene) candidates.push_back(wallpaper);
    const auto match = WallpaperCatalog::match(light, selected(), candidates);
    if (match && mSelectedID.get() != match->id) setSelectedID(match->id);
}

void WallpaperSettings::presetChosen(const std::string& presetID) {
    // Following the time takes precedence over following the preset, so the two do not compete for
    // the selection.
    if (!mFollowsPreset || mFollowsTime) return;
    const auto current = selected();
    // A selected scene is kept whatever preset is chosen.
    if (current && current->source.kind == WallpaperSource::Kind::scene) return;
    std::vector<Wallpaper> candidates;
    for (const auto& wallpaper : *mCatalog.get())
        if (mIsUsable(wallpaper)) candidates.push_back(wallpaper);
    const auto match = WallpaperCatalog::match(presetID, current, candidates);
    if (match && mSelectedID.get() != match->id) setSelectedID(match->id);
}

void WallpaperSettings::update(std::vector<Wallpaper> catalog) {
    update(std::make_shared<const std::vector<Wallpaper>>(std::move(catalog)));
}

void WallpaperSettings::update(Catalog catalog) {
    // Counts every update, even one whose list equals the last.
    ++mCatalogRevision;
    mCatalog = std::move(catalog);
    if (mSelectionStandsIn)
        if (const auto stored = usable(mDefaults.stringForKey(kSelected))) {
            // Back to the stored selection, which is stored already.
            mSelectionStandsIn = false;
            mSelectedID = std::optional<std::string>(stored->id);
            changes.send();
            return;
        }
    // A selection that is still usable stays, yet the change is announced because the catalogue
    // behind it is new.
    if (usable(mSelectedID.get())) {
        changes.send();
        return;
    }
    const auto first = std::ranges::find_if(*mCatalog.get(), mIsUsable);
    if (first != mCatalog.get()->end()) {
        setSelectedID(first->id);
        return;
    }
    changes.send();
}

} // namespace tessaly
