#include "TessalyApp/Wallpaper/WallpaperTile.hpp"

#include "Platform/Foundation/Characters.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Graphics/TextLayoutCache.hpp"
#include "Platform/UI/Button.hpp"
#include "Platform/UI/Image.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "Platform/UI/ViewNode.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassHaptics.hpp"
#include "TessalyApp/Glass/LED.hpp"
#include "TessalyApp/Glass/LoadingTile.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "TessalyEngine/Scenes/SceneConsumption.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace tessaly {

using namespace platform;

namespace ScrollActivity {
namespace {
bool scrolling = false;
Point scrolledAt;
} // namespace

bool isScrolling() { return scrolling; }
void noteScroll(Point at) {
    scrolling = true;
    scrolledAt = at;
}
void notePointer(Point at) {
    if (scrolling && (std::abs(at.x - scrolledAt.x) > 0.5 || std::abs(at.y - scrolledAt.y) > 0.5)) scrolling = false;
}
} // namespace ScrollActivity

namespace {

// The height of a caption line set in `font` in our own face. A caption line keeps it in any
// script, so the captions of a row line up: the machine's faces for other scripts (CJK above
// all) have taller lines than ours.
double captionLineHeight(const Font& font) { return TextLayoutCache::layout("Ag", {.font = font})->size().height; }

// Known to be there, asked of what the pictures' cache (else the library) asks: a file whose disk
// has not answered yet shows like a missing one until it does.
bool fileOnDisk(const ThumbnailCache* thumbnails, const WallpaperLibrary* library, const std::filesystem::path& path) {
    auto* presence = thumbnails ? thumbnails->presence().get() : library ? library->presence().get() : nullptr;
    return presence && presence->exists(path) == true;
}

// Sizes in the file style: decimal units, three significant figures.
std::string byteCount(std::int64_t bytes) {
    static constexpr const char* kUnits[] = {"bytes", "KB", "MB", "GB", "TB"};
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    double value = double(bytes);
    int unit = 0;
    while (value >= 1000 && unit < 4) value /= 1000, ++unit;
    char text[32];
    std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
    return text;
}

// A clear box as wide as offered and 1 / `ratio` of that high, for content laid over it. It
// only gives the layout its shape, in one node (a tile is rebuilt often): it sizes as a hidden
// resizable picture of that shape, fitted, in a frame of unbounded width would.
class AspectBox final : public ViewDescription {
public:
    explicit AspectBox(double ratio) : mShape{double(std::lround(ratio * 10)), 10} {}

    bool sameAs(const ViewDescription& previous) const override {
        return static_cast<const AspectBox&>(previous).mShape == mShape;
    }
    void build(ViewNode& node) const override {
        node.editHandlers().hitTestingDisabled = true;
        node.editAccessibility().hidden = true;
        node.reconcile({});
    }
    Size sizeThatFits(ViewNode&, ProposedSize p) const override {
        const Size fitted = fit(p);
        return {p.width ? std::max(fitted.width, *p.width) : fitted.width, fitted.height};
    }
    bool drawsContent() const override { return false; }

private:
    Size fit(ProposedSize p) const {
        const double aspect = mShape.width / mShape.height;
        if (!p.width && !p.height) return mShape;
        if (!p.width) return {*p.height * aspect, *p.height};
        if (!p.height) return {*p.width, *p.width / aspect};
        const double scale = std::min(*p.width / mShape.width, *p.height / mShape.height);
        if (!std::isfinite(scale)) return p.replacingUnspecified(mShape);
        return {mShape.width * scale, mShape.height * scale};
    }

    Size mShape;
};

AnyView aspectBox(double ratio) { return AnyView(std::make_shared<AspectBox>(ratio)); }

AnyView pill(AnyView content, double height, double inset) {
    return content.padding({.leading = inset, .trailing = inset}).frame({.height = height}).background(Capsule().fill(Color::black(0.5f)));
}

// A thumbnail read from the cache when it is drawn, not when the tile is built: a gallery of
// hundreds of tiles then holds the pictures of those in sight (and near it) only, and a tile far
// down the list asks for its picture once it is scrolled to. It fills its frame (cut by the
// caller's clip) and draws nothing while the picture decodes.
// The picture a thumbnail's node last drew, kept at the node.
struct WantedPicture {
    std::weak_ptr<ThumbnailCache> cache;
    WallpaperSource source;
    int maxPixels = 0;
    ThumbnailCache::Fill fill{}; // the size it was last drawn at
    bool cancelsOnRemove = false;
    // While the picture is missing at a draw (dropped for room while out of sight), the next
    // picture that lands draws the node again.
    Cancellable waiting;
};

class CachedThumbnail final : public ViewDescription {
public:
    CachedThumbnail(ThumbnailCache& cache, WallpaperSource source, int maxPixels)
        : mCache(cache.weak_from_this()), mSource(std::move(source)), mMaxPixels(maxPixels) {}

    // A decode still waiting when the view goes (its tile scrolled out of reach) is not needed.
    void build(ViewNode& node) const override {
        auto& wanted = node.data<WantedPicture>();
        wanted.cache = mCache;
        wanted.source = mSource;
        wanted.maxPixels = mMaxPixels;
        if (!wanted.cancelsOnRemove) {
            wanted.cancelsOnRemove = true;
            node.onRemove().push_back([&wanted] {
                if (const auto cache = wanted.cache.lock()) cache->cancel(wanted.source, wanted.maxPixels, wanted.fill);
            });
        }
        node.reconcile({});
    }

    Size sizeThatFits(ViewNode&, ProposedSize proposal) const override {
        return proposal.replacingUnspecified({160, 100});
    }

    // The picture is asked for at the frame's size in device pixels (and one more, so it covers
    // the frame wherever it lies between pixels), cut and resampled on the cache's queue, and
    // placed on whole device pixels: drawing it is then a copy. The size depends on the frame's
    // size only, so a tile scrolled by a fraction of a pixel asks for the same picture.
    void draw(ViewNode& node, DrawContext& context) const override {
        const auto cache = mCache.lock();
        if (!cache) return;
        const Rect& bounds = context.bounds;
        const double scale = node.environment.displayScale > 0 ? node.environment.displayScale : 1;
        const ThumbnailCache::Fill fill{int(std::ceil(bounds.width * scale - 1e-6)) + 1,
                                        int(std::ceil(bounds.height * scale - 1e-6)) + 1};
        if (bounds.width <= 0 || bounds.height <= 0) return;
        auto& wanted = node.data<WantedPicture>();
        if (wanted.fill != fill) {
            // A new size (the window was resized): the old one is no longer wanted.
            if (wanted.fill.width > 0) cache->cancel(mSource, mMaxPixels, wanted.fill);
            wanted.fill = fill;
        }
        const auto picture = cache->image(mSource, mMaxPixels, fill);
        if (!picture) {
            if (!wanted.waiting)
                wanted.waiting = cache->objectWillChange.sink([weak = node.weak_from_this()] {
                    if (const auto held = weak.lock()) held->setNeedsRebuild();
                });
            return;
        }
        wanted.waiting = {};
        if (picture->isEmpty()) return;
        ImageDrawOptions options;
        options.quality = InterpolationQuality::high;
        if (picture->width() == fill.width && picture->height() == fill.height) {
            context.list.add(ImageRecord{picture,
                                         {std::floor(bounds.x * scale) / scale, std::floor(bounds.y * scale) / scale,
                                          fill.width / scale, fill.height / scale},
                                         options});
            return;
        }
        const double cover = std::max(bounds.width / picture->width(), bounds.height / picture->height());
        const double width = picture->width() * cover, height = picture->height() * cover;
        context.list.add(ImageRecord{picture,
                                     {bounds.midX() - width / 2, bounds.midY() - height / 2, width, height},
                                     options});
    }

private:
    std::weak_ptr<ThumbnailCache> mCache;
    WallpaperSource mSource;
    int mMaxPixels;
};

} // namespace

AnyView WallpaperThumbnail::body(ViewContext& cx) const {
    // Whether the tile has stayed within the grid's reach for kSettleSeconds, and the wait for it.
    const auto settled = cx.state<bool>(false);
    const auto wait = cx.state(std::make_shared<ScheduledWork>());
    const bool offscreen = cx.environment().isOffscreen;
    const auto picture = [&](const WallpaperSource& source) -> ThumbnailCache::Image {
        if (!thumbnails) return nullptr;
        return offscreen ? thumbnails->imageNow(source, maxPixels) : thumbnails->image(source, maxPixels);
    };
    std::optional<WallpaperSource> shown;
    if (wallpaper) {
        if (fileOnDisk(thumbnails, library, wallpaper->source.url)) {
            shown = wallpaper->source;
        } else if (library) {
            if (const auto file = library->thumbnailFile(*wallpaper); file && fileOnDisk(thumbnails, library, *file))
                shown = WallpaperSource{.url = *file, .kind = WallpaperSource::Kind::image};
        }
    }
    // While its own file and thumbnail are missing, the tile follows the library (a download
    // that brings the file) and the arrival of its own thumbnail alone: a thumbnail landing
    // rebuilds the tile that shows it, not every tile in reach.
    if (library && !shown) {
        cx.observe(*library);
        if (wallpaper)
            cx.node().observations().push_back(
                library->thumbnailArrivals().sink([weak = cx.node().weak_from_this(), id = wallpaper->id](const std::string& arrived) {
                    if (arrived != id) return;
                    if (const auto node = weak.lock()) node->setNeedsRebuild();
                }));
    }
    MainLoop* const loop = thumbnails && thumbnails->loop() ? thumbnails->loop() : library ? library->loop() : nullptr;
    // A picture not in memory yet is fetched and decoded only once the tile has stayed within reach
    // for a moment: a fling passes hundreds of tiles, each within reach for a frame or two, and
    // fetching and decoding their pictures would cost the frames that show the tiles it stops on.
    // The wait's end only marks the tile settled, and not before the loop has handled what came
    // in meanwhile (at its next turn): a frame slower than the wait, in a fling, would otherwise
    // find every tile it drew settled before the scroll that takes them out of reach. What a
    // settled tile asks for is asked when it is next built.
    const auto settling = [&](AnyView placeholder) {
        auto work = wait.get();
        return placeholder
            .onAppear([loop, settled, work] {
                if (!loop) return settled.set(true);
                work->cancel();
                *work = loop->after(kSettleSeconds, [loop, settled, weak = std::weak_ptr<ScheduledWork>(work)] {
                    const auto next = weak.lock();
                    if (!next) return;
                    *next = loop->after(0, [settled] {
                        if (!settled.get()) settled.set(true);
                    });
                });
            })
            .onDisappear([work] { work->cancel(); })
            .id("settling");
    };
    // On screen the picture is read when drawn (see CachedThumbnail), over the placeholder until
    // it is there; an off-screen render, or a cache that decodes on the caller's thread, has it
    // at once.
    if (shown && thumbnails && !offscreen && !thumbnails->decodesOnCaller()) {
        const bool kept = thumbnails->containsAnyFill(*shown, maxPixels);
        if (!kept) cx.observe(*thumbnails);
        if (!kept && !settled.get()) return settling(AnyView(LoadingTile{}).accessibilityHidden(true));
        const AnyView drawn = AnyView(std::make_shared<CachedThumbnail>(*thumbnails, *shown, maxPixels))
                                  .frame({.minWidth = 0, .maxWidth = kInfinity, .minHeight = 0, .maxHeight = kInfinity})
                                  .clipped()
                                  .accessibilityHidden(true);
        if (kept) return drawn;
        return ZStack({AnyView(LoadingTile{}).accessibilityHidden(true), drawn});
    }
    if (thumbnails) cx.observe(*thumbnails);
    const ThumbnailCache::Image image = shown ? picture(*shown) : nullptr;
    if (image)
        return Image(image).resizable().scaledToFill().interpolation(InterpolationQuality::high)
            .frame({.minWidth = 0, .maxWidth = kInfinity, .minHeight = 0, .maxHeight = kInfinity})
            .clipped()
            .accessibilityHidden(true);
    AnyView placeholder = AnyView(LoadingTile{}).accessibilityHidden(true);
    if (wallpaper && library && !offscreen) {
        auto* owner = library;
        const auto wanted = *wallpaper;
        // Asked for once the tile has stayed within the grid's reach, and no longer once it has gone.
        // (Settled, it is another view: a new node, whose appearance asks.)
        if (!settled.get()) return settling(placeholder);
        placeholder = placeholder.onAppear([owner, wanted] { owner->fetchThumbnail(wanted); })
                          .onDisappear([owner, wanted] { owner->cancelThumbnail(wanted); })
                          .id("settled");
    }
    return placeholder;
}

AnyView TileAction::body(ViewContext&) const {
    auto run = action;
    return Button(HStack(VAlign::center, 4,
                         {Symbol(symbol).font(Font::system(8, FontWeight::bold)),
                          Text(L(title)).font(Font::system(9.5, FontWeight::medium)).lineLimit(1).fixedSize()})
                      .foreground(Color::white())
                      .padding({.leading = 8, .trailing = 8})
                      .frame({.height = 22})
                      .background(Capsule().fill(prominent ? ShapeStyle(Glass::accent) : ShapeStyle(Color::black(0.6f))))
                      .overlay(Capsule().strokeBorder(Color::white(prominent ? 0.25f : 0.18f), {.lineWidth = 0.5}))
                      .contentShape(Capsule()),
                  [run] {
                      if (run) run();
                      playHaptic(HapticPattern::generic);
                  })
        .style(Button::plainStyle);
}

bool WallpaperTile::operator==(const WallpaperTile& other) const {
    return wallpaper == other.wallpaper && isSelected == other.isSelected && isOnDesktop == other.isOnDesktop &&
           isFavorite == other.isFavorite && availability == other.availability &&
           bool(onFavorite) == bool(other.onFavorite) && bool(onPreview) == bool(other.onPreview) &&
           bool(onRemove) == bool(other.onRemove) && bool(onPress) == bool(other.onPress) &&
           snapshotHover == other.snapshotHover && showsEnergy == other.showsEnergy && library == other.library &&
           thumbnails == other.thumbnails;
}

std::string WallpaperTile::kindLine(const Wallpaper& wallpaper) {
    if (wallpaper.source.kind == WallpaperSource::Kind::scene) return L("Interactive");
    return L(lightName(wallpaper.light));
}

std::optional<std::string> WallpaperTile::energyLine(const Wallpaper& wallpaper, bool showsEnergy) {
    if (!showsEnergy || wallpaper.source.kind != WallpaperSource::Kind::scene) return std::nullopt;
    const auto& measured = NativeScenes::measured();
    const auto found = measured.find(wallpaper.id);
    if (found == measured.end()) return std::nullopt;
    return L("Energy: %@", {found->second.label()});
}

std::optional<std::string> WallpaperTile::availabilityText(const Availability& availability) {
    switch (availability.kind) {
    case Availability::Kind::remote:
        if (!availability.size) return L("Downloads when picked");
        return L("Downloads when picked, %@", {byteCount(*availability.size)});
    case Availability::Kind::downloading: {
        const auto percent = std::int64_t(std::floor(std::clamp(availability.progress, 0.0, 1.0) * 100));
        return L("Downloading, %lld%%", {percent});
    }
    case Availability::Kind::failed: return L("Download failed. %@", {L(availability.text)});
    case Availability::Kind::ready: return std::nullopt;
    case Availability::Kind::checking: return L("Checking the file…");
    }
    return std::nullopt;
}

std::string WallpaperTile::helpText() const {
    auto text = L(wallpaper.title);
    if (const auto more = availabilityText(availability)) text += " · " + *more;
    return L(text);
}

std::string WallpaperTile::accessibilityValueText() const {
    std::string text = wallpaper.source.kind == WallpaperSource::Kind::scene ? "Interactive"
                                                                             : std::string(lightName(wallpaper.light));
    if (isOnDesktop) text += ", on the desktop";
    if (const auto more = availabilityText(availability)) text += ", " + *more;
    return L(text);
}

AnyView WallpaperTile::body(ViewContext& cx) const {
    auto hovering = cx.state<bool>(false);
    const bool reduceMotion = cx.environment().reduceMotion;
    const bool shown = hovering.get() || snapshotHover;
    const bool downloading = availability.kind == Availability::Kind::downloading;
    const bool actionsUp = shown && onPreview && !downloading;
    const bool isVideo = wallpaper.source.kind == WallpaperSource::Kind::video;
    const auto title = L(wallpaper.title);

    std::vector<AnyView> marks;
    AnyView picture = AnyView(
        WallpaperThumbnail{.wallpaper = wallpaper, .maxPixels = 640, .library = library, .thumbnails = thumbnails});
    marks.push_back(picture);
    if (isOnDesktop)
        marks.push_back(pill(HStack(VAlign::center, 4,
                                    {AnyView(LED{.isOn = true, .size = 5}),
                                     Text(L("On desktop")).font(Font::system(9, FontWeight::medium))
                                         .foreground(Color::white(0.95f)).lineLimit(1).fixedSize()}),
                             18, 6)
                            .padding(5)
                            .frame(Frame::fill(), Align::topLeading()));
    if (downloading) {
        const double arc = std::max(availability.progress, 0.03);
        marks.push_back(ZStack({Rectangle().fill(Color::black(0.35f)),
                                Circle().stroke(Color::white(0.25f), {.lineWidth = 3}).frame({.width = 26, .height = 26}),
                                Circle()
                                    .trim(0, arc)
                                    .stroke(Glass::accent, {.lineWidth = 3, .cap = LineCap::round})
                                    .rotationEffect(-90)
                                    .frame({.width = 26, .height = 26})
                                    .animation(Animation::linear(0.2), arc)})
                            .accessibilityHidden(true));
    }
    const bool badge = availability.kind == Availability::Kind::remote || availability.kind == Availability::Kind::failed;
    if (badge && !actionsUp)
        marks.push_back(Symbol(availability.kind == Availability::Kind::remote ? "arrow.down" : "exclamationmark.triangle.fill")
                            .font(Font::system(8, FontWeight::bold))
                            .foreground(Color::white(0.92f))
                            .frame({.width = 18, .height = 18})
                            .background(Circle().fill(Color::black(0.45f)))
                            .padding(5)
                            .frame(Frame::fill(), Align::bottomLeading())
                            .accessibilityHidden(true));
    if (isVideo && !actionsUp)
        marks.push_back(Text(L("Loop"))
                            .font(Font::system(9, FontWeight::medium))
                            .foreground(Color::white(0.9f))
                            .padding({.top = 2, .leading = 5, .bottom = 2, .trailing = 5})
                            .background(Capsule().fill(Color::black(0.4f)))
                            .padding(5)
                            .frame(Frame::fill(), Align::bottomTrailing()));
    if (actionsUp) {
        std::vector<AnyView> actions{AnyView(TileAction{"Preview", "eye", false, onPreview})
                                         .help(L("See it large"))
                                         .accessibilityLabel(L("Preview %@", {title}))};
        if (isOnDesktop && onRemove) {
            actions.push_back(AnyView(TileAction{"Remove", "xmark", false, onRemove})
                                  .help(L("Take it off the desktop: your own wallpaper shows again"))
                                  .accessibilityLabel(L("Remove %@ from the desktop", {title})));
        } else {
            actions.push_back(AnyView(TileAction{"Apply", badge ? "arrow.down" : "checkmark", true, onPress})
                                  .help(badge ? L("Download it and put it on the desktop") : L("Put it on the desktop"))
                                  .accessibilityLabel(L("Apply %@", {title})));
        }
        marks.push_back(ZStack(Align::bottom(), std::vector<AnyView>{Rectangle()
                                    .fill(LinearGradientStyle{.stops = {{0, Color::black(0)}, {1, Color::black(0.45f)}}})
                                    .frame({.height = 44})
                                    .allowsHitTesting(false),
                                HStack(VAlign::center, 6, std::move(actions)).padding(Insets{.bottom = 7})})
                            .frame(Frame::fill(), Align::bottom())
                            .transition(Transition::opacity()));
    }
    const auto frameShape = RoundedRectangle(10);
    AnyView art = aspectBox(1.6)
                      .overlay(ZStack(std::move(marks)))
                      .clipShape(frameShape)
                      .overlay(isSelected ? frameShape.strokeBorder(Glass::accent, {.lineWidth = 2})
                                          : frameShape.strokeBorder(withOpacity(Glass::previewFrame, 0.85), {.lineWidth = 1}));
    if (shown) art = art.shadow({.color = Color::black(0.3f), .radius = 6, .y = 3});
    art = art.scaleEffect(shown && !reduceMotion ? 1.025 : 1);

    const auto energy = energyLine(wallpaper, showsEnergy);
    ShapeStyle second = Glass::dim;
    if (isSelected) second = Glass::accent;
    const Font secondFont = Font::system(9.5, FontWeight::medium);
    AnyView secondLine = Text(energy ? *energy : kindLine(wallpaper)).font(secondFont).foreground(second);
    secondLine = energy ? secondLine.lineLimit(2).frame({.height = 24}, Align::topLeading())
                        : secondLine.lineLimit(1).frame({.height = captionLineHeight(secondFont)}, Align::leading());
    // The title's line is as tall in every script, and a right-to-left title starts at the right.
    const Font titleFont = Font::system(12, FontWeight::medium);
    const AnyView titleLine = Text(title).font(titleFont).foreground(Glass::ink).lineLimit(1);
    const AnyView caption =
        VStack(HAlign::leading, 1,
               {Characters::isRightToLeft(title)
                    ? titleLine.frame({.height = captionLineHeight(titleFont), .maxWidth = kInfinity}, Align::trailing())
                    : titleLine.frame({.height = captionLineHeight(titleFont)}, Align::leading()),
                secondLine});

    AnyView tile = VStack(HAlign::leading, 6, {art, caption}).contentShape(Rectangle());
    if (onFavorite && (isFavorite || shown)) {
        auto favorite = onFavorite;
        tile = tile.overlay(Button(symbolBounce(ReplacingSymbol(isFavorite ? "star.fill" : "star")
                                                    .font(Font::system(10, FontWeight::semibold))
                                                    .foreground(isFavorite ? ShapeStyle(Glass::accent) : ShapeStyle(Color::white())),
                                                isFavorite)
                                       .frame({.width = 22, .height = 22})
                                       .background(Circle().fill(Color::black(0.4f))),
                                   [favorite] {
                                       favorite();
                                       playHaptic(HapticPattern::generic);
                                   })
                                .style(Button::plainStyle)
                                .help(L(isFavorite ? "Remove from favorites" : "Add to favorites"))
                                .accessibilityLabel(isFavorite ? L("Remove %@ from favorites", {title})
                                                               : L("Add %@ to favorites", {title}))
                                .padding(5),
                            Align::topTrailing());
    }
    auto press = onPress;
    tile = Button(tile,
                  [press] {
                      if (press) press();
                      playHaptic(HapticPattern::generic);
                  })
               .style(Button::plainStyle)
               .onContinuousHover([hovering](const HoverPhase& phase) {
                   const bool inside = phase.kind == HoverPhaseKind::active;
                   if (inside && !hovering.get() && !ScrollActivity::isScrolling()) hovering.set(true);
                   if (!inside && hovering.get()) hovering.set(false);
               })
               .animation(reduceMotion ? std::nullopt : std::optional(Animation::easeOut(0.15)), shown)
               .help(helpText())
               .accessibilityLabel(title)
               .accessibilityValue(accessibilityValueText());
    if (isSelected) tile = tile.accessibilityAddTraits(AccessibilityTraits::selected);
    return tile;
}

} // namespace tessaly
