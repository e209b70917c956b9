/*
 * Builds the large preview of one wallpaper from the desk, the library and the wallpaper settings,
 * which body observes and reads afresh each time it runs. pictureWidth sizes the picture and,
 * through it, the panel, while onDisk decides both whether the picture may move and whether detail
 * adds its note about the full size. The keys keep no state of their own: they write to the desk
 * or the wallpaper settings, and the dialog's next look follows from what those hold. Each of
 * these models may be null, and the part that needs it then drops out or does nothing.
 */
#include "TessalyApp/Wallpaper/WallpaperPreviewDialog.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/Image.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassButtonStyle.hpp"
#include "TessalyApp/Glass/GlassPanel.hpp"
#include "TessalyApp/Glass/LED.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Now/PlayableScene.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "TessalyApp/Wallpaper/LiveWallpaperView.hpp"
#include "TessalyApp/Wallpaper/FavoriteKey.hpp"
#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"
#include "TessalyApp/Wallpaper/WallpaperDesk.hpp"
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "TessalyApp/Wallpaper/WallpaperTile.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace tessaly {

using namespace platform;

namespace {
// Known to be there, asked of what the library (else the pictures' cache) asks: on a worker, so a
// share that hangs holds no window.
bool onDisk(const WallpaperLibrary* library, const ThumbnailCache* thumbnails, const std::filesystem::path& path) {
    // The library's presence goes first; the cache's is asked only when there is no library at
    // all. With no presence to ask, the answer is no.
    auto* presence = library ? library->presence().get() : thumbnails ? thumbnails->presence().get() : nullptr;
    // The answer can also be unknown. Only a definite yes counts here, so an unanswered path shows
    // the still, whereas WallpaperSettings::fileExists takes unknown as there.
    return presence && presence->exists(path) == true;
}
} // namespace

// Takes the smaller of what the area's width and height allow, raises it to 860, then cuts it to
// what fits. An area of 1400 by 900 gives min(1132, 988) = 988. One of 900 by 700 gives min(632,
// 668) = 632, which is raised to 860 and cut to 812.
double WallpaperPreviewDialog::pictureWidth(Size available) {
    const double wanted = std::min(available.width - 268, (available.height - 282.5) * 1.6);
    // The panel (picture + 40) must fit the area: at the window's minimum size the area is
    // narrower than the 900-point panel the picture's lower bound would make.
    const double fitting = available.width - 40 - 48;
    // The nesting decides which bound wins: fitting beats 860, and 320 beats fitting, so even an
    // empty area gives a positive width.
    return std::round(std::max(std::min(std::max(wanted, 860.0), fitting), 320.0));
}

std::string WallpaperPreviewDialog::detail() const {
    std::vector<std::string> parts;
    if (library) {
        const auto& collections = library->collections();
        const auto found = std::ranges::find(collections, item.collection, &WallpaperCollection::id);
        // A collection the library does not know adds an empty part, which the joining loop skips,
        // so no stray separator appears.
        parts.push_back(found != collections.end() ? found->title : "");
    }
    if (item.source.kind == WallpaperSource::Kind::scene) {
        // Keeps a scene from reading "Interactive · Interactive" when its collection has that
        // title. The empty check must come first, since without a library there is no last part to
        // look at.
        if (parts.empty() || parts.back() != "Interactive") parts.push_back("Interactive");
    } else {
        parts.emplace_back(lightName(item.light));
        if (item.source.kind == WallpaperSource::Kind::video) parts.push_back("Loop");
    }
    if (!onDisk(library, thumbnails, item.source.url)) parts.push_back("Preview: full size when applied");
    std::string line;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        if (!line.empty()) line += " · ";
        line += part;
    }
    return line;
}

AnyView WallpaperPreviewDialog::body(ViewContext& cx) const {
    if (desk) cx.observe(*desk);
    if (wallpaper) cx.observe(*wallpaper);
    if (library) cx.observe(*library);
    const double width = pictureWidth(available);
    const double height = width / 1.6;
    const bool onDesktop = desk && desk->isOnDesktop(item);
    // Compared by id, so the download of another wallpaper leaves this dialog's key on Apply.
    const bool pending = desk && desk->pending() == item.id;
    const bool dark = settings && settings->darkAppearance();

    // The picture: the thumbnail until the file is on disk, then the wallpaper itself, moving as
    // the desktop shows it (a native scene runs live, as on the desktop, and stops when the
    // dialog leaves the tree); off screen, or without a window server, the still stands in.
    std::vector<AnyView> layers;
    // A moving picture needs all four: the file known to be on disk, a window to draw in, a window
    // server and a decoder. Otherwise the still is asked for at twice the width in pixels, held
    // between 1800 and 2400: a width of 860 gives 1720 and so 1800, and 988 gives 1976.
    const bool live = onDisk(library, thumbnails, item.source.url) && !cx.environment().isOffscreen && preview.server && pictureDecoder;
    // A scene without a native type falls through to LiveWallpaperView, as pictures and videos do.
    if (live && item.source.kind == WallpaperSource::Kind::scene && NativeScenes::typeFor(item.id))
        layers.push_back(AnyView(PlayableScene{.loop = cx.node().host().loop(),
                                               .notifications = preview.server->notificationCenter(),
                                               .sceneID = item.id,
                                               .values = sceneOptions ? sceneOptions(item.id) : SceneOptionValues{},
                                               .tilt = tilt,
                                               .pictureDecoder = pictureDecoder,
                                               .made = scenePlayed}));
    else if (live)
        layers.push_back(AnyView(LiveWallpaperView{.source = item.source, .host = preview, .pictureDecoder = pictureDecoder,
                                                    .thumbnails = thumbnails}));
    else
        layers.push_back(AnyView(WallpaperThumbnail{.wallpaper = item,
                                                    .maxPixels = std::clamp(int(2 * width), 1800, 2400),
                                                    .library = library,
                                                    .thumbnails = thumbnails}));
    if (library)
        if (const auto found = library->progress().find(item.id); found != library->progress().end()) {
            // Progress below 3 percent is drawn as 3 percent, about 11 degrees of the ring, so a
            // download that has just begun still shows an arc.
            const double arc = std::max(found->second, 0.03);
            layers.push_back(ZStack({Rectangle().fill(Color::black(0.35f)),
                                     Circle().stroke(Color::white(0.25f), {.lineWidth = 4}).frame({.width = 44, .height = 44}),
                                     Circle()
                                         .trim(0, arc)
                                         .stroke(Glass::accent, {.lineWidth = 4, .cap = LineCap::round})
                                         .rotationEffect(-90)
                                         .frame({.width = 44, .height = 44})
                                         .animation(Animation::linear(0.2), arc)}));
        }
    // The badge is framed to its own height first and to the whole picture last; that outer frame
    // is what pins it to the top left corner.
    if (onDesktop)
        layers.push_back(HStack(VAlign::center, 4,
                                {AnyView(LED{.isOn = true, .size = 5}),
                                 Text(L("On desktop")).font(Font::system(10, FontWeight::medium)).foreground(Color::white(0.95f))})
                             .padding({.leading = 8, .trailing = 8})
                             .frame({.height = 22})
                             .background(Capsule().fill(Color::black(0.5f)))
                             .padding(10)
                             .frame(Frame::fill(), Align::topLeading()));
    const auto corner = RoundedRectangle(12);
    const AnyView picture = ZStack(std::move(layers))
                                .frame({.width = width, .height = height})
                                .clipShape(corner)
                                .overlay(corner.strokeBorder(Glass::previewFrame, {.lineWidth = 1}))
                                .accessibilityHidden(true);

    // The keys' actions capture these copies rather than the dialog, because they run after body
    // has returned. The shared pointer keeps the desk alive for them; the weather settings are a
    // plain pointer and must outlive the view.
    auto deskRef = desk;
    auto* weather = settings;
    const auto shown = item;
    AnyView primary;
    // Being on the desktop is tested before pending, so a wallpaper that is both offers Remove.
    // Only the Apply key is the default action, so Return cannot take a wallpaper off.
    if (onDesktop) {
        primary = Button(L("Remove"),
                         [deskRef, weather] {
                             if (!deskRef || !weather) return;
                             // The pending mark is cleared along with the switch, so the desk does
                             // not go on naming a wallpaper as under way after the removal.
                             deskRef->setPending(std::nullopt);
                             deskRef->setOn(false, *weather);
                         })
                      .style(GlassButtonStyle{.kind = GlassButtonStyle::Kind::primary, .height = 36, .minWidth = 104})
                      .help(L("Take it off the desktop: your own wallpaper shows again"));
    } else {
        // Disabled while pending, so a second press or Return cannot apply the same wallpaper
        // again during its download.
        primary = Button(L(pending ? "Downloading" : "Apply"),
                         [deskRef, weather, shown] {
                             if (deskRef && weather) deskRef->apply(shown, *weather);
                         })
                      .style(GlassButtonStyle{.kind = GlassButtonStyle::Kind::primary, .height = 36, .minWidth = 104})
                      .disabled(pending)
                      .defaultAction();
    }
    const bool favorite = wallpaper && std::ranges::find(wallpaper->favorites(), item.id) != wallpaper->favorites().end();
    auto settingsRef = wallpaper;
    const AnyView titleRow = HStack(
        VAlign::center, 12,
        {VStack(HAlign::leading, 3,
                {Text(L(item.title)).font(Font::system(15, FontWeight::medium)).foreground(Glass::ink).lineLimit(1)
                     .accessibilityHeader(),
                 Text(L(detail())).font(Glass::labelFont).foreground(Glass::dim).lineLimit(1)}),
         Spacer(8),
         AnyView(FavoriteKey{.isFavorite = favorite, .diameter = 36,
                             .onPress = [settingsRef, shown] { if (settingsRef) settingsRef->toggleFavorite(shown); }}),
         Button(L("Close"), [deskRef] { if (deskRef) deskRef->setPreviewing(std::nullopt); })
             .style(GlassButtonStyle{.kind = GlassButtonStyle::Kind::secondary, .height = 36, .minWidth = 104})
             .cancelAction(),
         primary});
    // The extra 40 points are the padding of 20 on either side, the same 40 that pictureWidth
    // subtracts. Change one and the other must follow, or the panel no longer fits its area.
    const AnyView panel = AnyView(GlassPanel{VStack(HAlign::leading, 16, {picture, titleRow}).padding(20)})
                              .frame({.width = width + 40})
                              .background(RoundedRectangle(16).fill(Glass::page))
                              .accessibilityElement(AccessibilityGrouping::contain)
                              .accessibilityLabel(L("Preview of %@", {L(item.title)}))
                              .accessibilityAddTraits(AccessibilityTraits::modal)
                              .transition(Transition::scale(0.96).combined(Transition::opacity()));
    // Lies behind the panel and dismisses on a tap by clearing the desk's previewing, just as
    // Close does. It can stay hidden from accessibility because the Close key offers the same
    // action.
    const AnyView backdrop = Rectangle()
                                 .fill(Color::black(dark ? 0.6f : 0.4f))
                                 .contentShape(Rectangle())
                                 .onTap([deskRef] { if (deskRef) deskRef->setPreviewing(std::nullopt); })
                                 .accessibilityHidden(true);
    return ZStack({backdrop, panel}).frame(Frame::fill());
}

} // namespace tessaly
