/*
 * Builds the settings page from shared objects and writes the user's changes straight back to
 * them. The body first observes these objects, then settles where the preview's two pictures come
 * from, then builds the preview and the rows. The rows reach the settings through bindings that
 * read and write on demand, so no copy of a choice is held here. The note methods turn the
 * desktop's abilities and the live status into the texts, and the body uses the same conditions to
 * emphasise or dim the rows.
 */
#include "TessalyApp/LockScreen/LockScreenPage.hpp"

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/UI/Button.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Wallpaper/PictureThumbnail.hpp"
#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassButtonStyle.hpp"
#include "TessalyApp/Glass/GlassPanel.hpp"
#include "TessalyApp/Glass/GlassSegmented.hpp"
#include "TessalyApp/Glass/GlassToggle.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/LockScreen/LiveWallpaperService.hpp"
#include "TessalyApp/LockScreen/LockScreenMirror.hpp"
#include "TessalyApp/LockScreen/LockScreenPreview.hpp"
#include "TessalyApp/LockScreen/LockScreenSettings.hpp"
#include "TessalyApp/Settings/SettingRow.hpp"
#include "TessalyApp/LockScreen/SystemWallpaperElector.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"

#include <algorithm>
#include <iterator>

namespace tessaly {

using namespace platform;

namespace {

// The sizes asked of the cache and of the decoder alike, so the preview gets the same sizes by
// either way: the small one for the sample cover, the large one for the desktop picture.
constexpr int kThumbnailPixels = 232;
constexpr int kBackgroundPixels = 1600;

// Disables and fades together, so a faded row cannot be clicked. Opacities of nested groups
// multiply: two disabled levels would show at 0.5 x 0.5 = 0.25, so an outer group passes true when
// its children dim themselves.
AnyView dimmedUnless(AnyView view, bool enabled) {
    return view.disabled(!enabled).opacity(enabled ? 1 : 0.5);
}

// Ties a switch to a getter and setter pair of the settings. The binding keeps the bare pointer
// and calls the getter at each read, so the settings must live as long as the views that hold it.
Binding<bool> switchBinding(LockScreenSettings* settings, bool (LockScreenSettings::*get)() const,
                            void (LockScreenSettings::*set)(bool)) {
    return Binding<bool>([settings, get] { return (settings->*get)(); },
                         [settings, set](const bool& on) { (settings->*set)(on); });
}

// The first picture wallpaper of the catalogue, whose still is the sample cover.
const WallpaperSource* firstPicture(const WallpaperSettings& wallpaper) {
    // The result points into the catalogue's own entry. Callers use it at once and do not keep it,
    // since a changed catalogue could leave it dangling.
    for (const auto& entry : wallpaper.catalog())
        if (entry.source.kind == WallpaperSource::Kind::image) return &entry.source;
    return nullptr;
}

// The still of the first picture wallpaper of the catalogue, as a small thumbnail.
std::shared_ptr<const Bitmap> firstPictureThumbnail(IsolatedDecoder& decoder, const WallpaperSettings& wallpaper) {
    const auto* source = firstPicture(wallpaper);
    // A catalogue without a picture wallpaper gives null, which the preview takes as no cover.
    return source ? pictureThumbnail(decoder, source->stillURL(), kThumbnailPixels) : nullptr;
}

} // namespace

// Windows over the lock settle the answer at once. Otherwise there must be an elector, which may
// be null, and it must name a store file; an elector with an empty path counts as no route.
bool LockScreenPage::hasLiveRoute() const {
    if (available) return true;
    const auto& elector = live->elector();
    return elector && !elector->storeFile().empty();
}

std::string LockScreenPage::playerNote() const {
    std::string note;
    if (available)
        note = "What is playing, on the Lock Screen: play, pause, skip, and drag to another part of the song.";
    else
        note = "What is playing, with the clock and the wallpaper, drawn by tessaly's screensaver "
               "(tessaly --lock-screen-saver) in your screen locker: xsecurelock or xscreensaver. The "
               "locker keeps the keyboard and the mouse, so the cards are shown, not clicked.";
    // Added to either text above. The reason is set in the middle of a sentence and gets its full
    // stop here, so it should be a phrase without one.
    if (lockUnobserved) note += " tessaly cannot see the lock here: " + *lockUnobserved + ".";
    return note;
}

// The missing screen is reported only while the mirror is on; when off, the note explains what the
// switch would do. An empty route name falls back to the plain words for the desktop picture.
std::string LockScreenPage::mirrorNote() const {
    if (mirror && mirror->isOn() && mirror->findsNoScreen())
        return "tessaly finds no screen to set the wallpaper on as " +
               (mirrorRoute.empty() ? std::string("the desktop picture") : mirrorRoute) +
               ", so nothing is set: the desktop and the Lock Screen keep their own picture.";
    if (mirrorRoute.empty())
        return "Uses the wallpaper as the desktop picture too, which the Lock Screen shows. Your own "
               "picture comes back when this is off.";
    return "Sets the wallpaper as " + mirrorRoute +
           ", which the desktop and lockers that show the desktop picture show too. Your own picture "
           "comes back when this is off.";
}

// Decides in order: no route at all, then the window route, then the switch, then the status. The
// first match gives the text.
LockScreenPage::LiveNote LockScreenPage::liveNote() const {
    if (!hasLiveRoute())
        return {.text = "This desktop has no place for a moving wallpaper over its lock; the "
                        "screensaver shows the wallpaper's picture behind the cards.",
                .emphasised = false,
                .offersRetry = false};
    const bool wanted = choices->liveWallpaper();
    const auto status = live->status();
    LiveNote note;
    // Emphasis and retry count only while the user wants the live wallpaper, so a status left over
    // after switching off raises no alarm. For example, wanted with `failed` gives both, wanted
    // with `needsWallpaper` gives emphasis without a retry, and `failed` with the switch off gives
    // neither.
    note.emphasised = wanted && (status == LiveWallpaperStatus::needsWallpaper ||
                                 status == LiveWallpaperStatus::failed ||
                                 status == LiveWallpaperStatus::otherCopy);
    note.offersRetry = wanted && status == LiveWallpaperStatus::failed;
    static constexpr const char* ownComesBack =
        "Makes tessaly the desktop's wallpaper, so it shows on the Lock Screen under the clock. Your "
        "own wallpaper comes back when this is off.";
    if (choices->wallpaperRoute() == LockScreenRules::WallpaperRoute::window)
        note.text = "The wallpaper keeps moving on the Lock Screen, with its own clock. Click Enter "
                    "Password there to type your password.";
    else if (!wanted)
        note.text = ownComesBack;
    else
        switch (status) {
        // The switch can be on while the service still reports off; the note then stays the same
        // as before switching on. There is no default case, so a status added to the enum needs
        // its own line here or the note stays empty.
        case LiveWallpaperStatus::off: note.text = ownComesBack; break;
        case LiveWallpaperStatus::needsWallpaper:
            note.text = "Turn on a wallpaper in tessaly to show it on the Lock Screen.";
            break;
        case LiveWallpaperStatus::starting: note.text = "Waiting for the desktop to show it\u2026"; break;
        case LiveWallpaperStatus::showing: note.text = "Showing on the Lock Screen."; break;
        case LiveWallpaperStatus::failed:
            note.text = "The desktop did not show tessaly's wallpaper.";
            break;
        case LiveWallpaperStatus::otherCopy:
            note.text = "Another copy of tessaly is on this computer, and the desktop may show that one's "
                        "wallpaper instead.";
            break;
        }
    return note;
}

AnyView LockScreenPage::body(ViewContext& cx) const {
    // All four objects are dereferenced here, so each must be set. Observing them is what
    // refreshes the page after a change, including one made elsewhere, such as a new live status.
    cx.observe(*choices);
    cx.observe(*mirror);
    cx.observe(*wallpaper);
    cx.observe(*live);

    // The bindings capture this pointer instead of `this`, so they depend on the settings object
    // and not on the page value that built them.
    LockScreenSettings* settings = choices;
    const bool player = settings->player();
    const auto wallpaperSettings = wallpaper;

    // Each picture is settled on its own, and the first source found wins: the producer handed to
    // the page, then the cache, then the decoder. A later step fills only what is still empty.
    auto backgroundPicture = background;
    auto artworkPicture = artwork;
    bool artworkComesLater = false;
    if (thumbnails) {
        // Read on the cache's queue: the page shows the plain preview until the pictures come
        // (the cache's revision rebuilds it); drawn off screen, they are read at once.
        cx.observe(*thumbnails);
        const bool now = cx.environment().isOffscreen;
        // Copies the cache pointer and the flag, because the producers that hold this function are
        // called after it has gone out of scope.
        const auto read = [cache = thumbnails, now](const WallpaperSource& source, int pixels) {
            return now ? cache->imageNow(source, pixels) : cache->image(source, pixels);
        };
        if (!backgroundPicture)
            backgroundPicture = [wallpaperSettings, read]() -> std::shared_ptr<const Bitmap> {
                // With the wallpaper switched off or none selected there is no background, and the
                // preview paints its plain colour.
                if (!wallpaperSettings->isOn()) return nullptr;
                const auto chosen = wallpaperSettings->selected();
                return chosen ? read(chosen->source, kBackgroundPixels) : nullptr;
            };
        if (!artworkPicture) {
            artworkPicture = [wallpaperSettings, read]() -> std::shared_ptr<const Bitmap> {
                const auto* source = firstPicture(*wallpaperSettings);
                return source ? read(*source, kThumbnailPixels) : nullptr;
            };
            // Set only for a cover read on the cache's queue, where the first answer may be null.
            // It tells the preview to ask again on later builds. A cover handed in, or one read at
            // once, is asked for a single time.
            artworkComesLater = !now;
        }
    }
    // Reached with an empty producer only when there is no cache, since the cache branch fills
    // both. The decoder is captured as a shared pointer and stays alive with the producer.
    if (!backgroundPicture && pictureDecoder)
        backgroundPicture = [wallpaperSettings, decoder = pictureDecoder]() -> std::shared_ptr<const Bitmap> {
            if (!wallpaperSettings->isOn()) return nullptr;
            const auto chosen = wallpaperSettings->selected();
            if (!chosen) return nullptr;
            return pictureThumbnail(*decoder, chosen->source.stillURL(), kBackgroundPixels);
        };
    if (!artworkPicture && pictureDecoder)
        artworkPicture = [wallpaperSettings, decoder = pictureDecoder] {
            return firstPictureThumbnail(*decoder, *wallpaperSettings);
        };

    // The preview takes the height the panel leaves, but at least 250 points. Its children are
    // ignored by accessibility and one label stands for the whole, so the sample song is not read
    // out as if it were playing.
    const AnyView preview =
        AnyView(LockScreenPreview{.choices = settings->choices(),
                                  .wallpaperOn = wallpaper->isOn(),
                                  .settings = settings,
                                  .screen = screen,
                                  .background = backgroundPicture,
                                  .artwork = artworkPicture,
                                  .artworkComesLater = artworkComesLater})
            .frame({.maxWidth = kInfinity, .minHeight = 250, .maxHeight = kInfinity})
            .clipShape(RoundedRectangle(18))
            .overlay(RoundedRectangle(18).strokeBorder(Glass::previewFrame, {.lineWidth = 1}))
            .accessibilityElement(AccessibilityGrouping::ignore)
            .accessibilityLabel(L("Preview of the Lock Screen"));

    // Translates between the stored appearance and its place in `kLockScreenAppearances`. The
    // segment labels "Glass" and "Frosted" below must follow the order of that table, or a click
    // would store the other look.
    const Binding<int> appearanceIndex(
        [settings] {
            const auto at = std::find(std::begin(kLockScreenAppearances),
                                      std::end(kLockScreenAppearances), settings->appearance());
            // An appearance missing from the table shows as the first segment; this is display
            // only and does not change the stored value.
            return at == std::end(kLockScreenAppearances)
                       ? 0
                       : int(at - std::begin(kLockScreenAppearances));
        },
        [settings](const int& index) {
            // An index outside the table, such as -1, is ignored and leaves the appearance as it
            // was.
            if (index >= 0 && index < int(std::size(kLockScreenAppearances)))
                settings->setAppearance(kLockScreenAppearances[index]);
        });

    const auto toggle = [](Binding<bool> binding, std::string label) {
        return AnyView(GlassToggle{.isOn = std::move(binding), .label = std::move(label)});
    };

    // With the player off these rows are dimmed and locked but keep showing their stored values,
    // so switching the player back on restores the earlier choices.
    const AnyView playerRows = dimmedUnless(
        VStack(HAlign::leading, 0,
               {
                   SettingRow{.title = "Appearance",
                              .note = "Glass bends the wallpaper behind the player. Frosted "
                                      "is calmer: less glass, more blur.",
                              .control = GlassSegmented{.label = "Appearance",
                                                        .options = {"Glass", "Frosted"},
                                                        .selection = appearanceIndex,
                                                        .fills = false,
                                                        .height = 24}},
                   SettingRowDivider{},
                   SettingRow{.title = "Lyrics",
                              .note = "The words of the song under the player, in time with the "
                                      "music. They come from LRCLIB, a free library of synced "
                                      "lyrics.",
                              .control = toggle(switchBinding(settings, &LockScreenSettings::lyrics,
                                                              &LockScreenSettings::setLyrics),
                                                "Lyrics")},
                   SettingRowDivider{},
                   SettingRow{.title = "Full-screen cover",
                              .note = "Click the cover on the player and it fills the Lock Screen. "
                                      "Click anywhere else to go back.",
                              .control = toggle(
                                  switchBinding(settings, &LockScreenSettings::fullScreenCover,
                                                &LockScreenSettings::setFullScreenCover),
                                  "Full-screen cover")},
               }),
        player);

    // Worked out once, so the text, the emphasis and the button in the row come from the same
    // status.
    const auto note = liveNote();
    std::vector<AnyView> liveControls;
    if (note.offersRetry) {
        const auto service = live;
        // Added before the switch, so it stands to its left and the switch keeps its place at the
        // end of the row.
        liveControls.push_back(Button(L("Try Again"), [service] {
                                   const auto& elector = service->elector();
                                   // Judged at the click and not when the page was built, as the
                                   // election may have changed since. It is true only with an
                                   // elector that is elected and has a journal that is not empty;
                                   // an elected one with an empty journal gives false.
                                   const bool kickOnly =
                                       elector && elector->isElected() && !elector->journal().empty();
                                   service->start(kickOnly);
                               }).style(GlassButtonStyle{.kind = GlassButtonStyle::Kind::secondary,
                                                         .height = 28,
                                                         .minWidth = 0}));
    }
    liveControls.push_back(toggle(switchBinding(settings, &LockScreenSettings::liveWallpaper,
                                                &LockScreenSettings::setLiveWallpaper),
                                  "Live wallpaper"));

    // Passed true, so this group never fades as a whole: the player rows follow the player switch
    // and the live row follows `hasLiveRoute()`, each by itself.
    const AnyView mainGroup = dimmedUnless(
        VStack(HAlign::leading, 0,
               {
                   SettingRow{.title = "Music player",
                              .note = playerNote(),
                              .control = toggle(switchBinding(settings, &LockScreenSettings::player,
                                                              &LockScreenSettings::setPlayer),
                                                "Music player")},
                   SettingRowDivider{},
                   playerRows,
                   SettingRowDivider{},
                   dimmedUnless(AnyView(SettingRow{.title = "Live wallpaper",
                                                   .note = note.text,
                                                   .emphasised = note.emphasised,
                                                   .control = HStack(VAlign::center, 10,
                                                                     std::move(liveControls))}),
                                hasLiveRoute()),
               }),
        true);

    // One note per row, each naming what works on this desktop.
    std::vector<AnyView> rows{mainGroup};
    const auto theMirror = mirror;
    rows.push_back(SettingRowDivider{});
    // The emphasis uses the same test as the first case of `mirrorNote()`, so the row stands out
    // exactly when that warning is its text. Change the two together.
    rows.push_back(SettingRow{
        .title = "Also on the Lock Screen",
        .note = mirrorNote(),
        .emphasised = theMirror->isOn() && theMirror->findsNoScreen(),
        .control = toggle(Binding<bool>([theMirror] { return theMirror->isOn(); },
                                        [theMirror](const bool& on) { theMirror->setOn(on); }),
                          "Also on the Lock Screen")});

    // The panel is fixed to its own height, which leaves the remaining height to the preview above
    // it; without that the two would compete for the space.
    return VStack(HAlign::leading, 14,
                  {
                      preview,
                      AnyView(GlassPanel{.content = VStack(HAlign::leading, 0, std::move(rows))})
                          .fixedSize(Axes::vertical)
                          .frame(Frame::fillWidth()),
                  });
}

} // namespace tessaly
