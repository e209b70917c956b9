#include "TessalyEngine/Overlay/WallpaperView.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/Foundation/Verify.hpp"
#include "Platform/Graphics/Color.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/VideoPlayer.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"

#include <cmath>
#include <string>
#include <utility>

namespace tessaly {

using platform::AnimationContext;
using platform::Layer;

// One shown source: its layer and, for a video, the player whose frames fill it.
struct WallpaperView::Slide {
    WallpaperSource source;
    std::shared_ptr<Layer> layer;
    std::shared_ptr<platform::VideoPlayer> player;
    // A picture whose file could not be read.
    std::optional<Unreadable> unreadable;
    // The picture could not be read, and the fallback is being read in its place.
    bool readsFallback = false;
    // Whether it enters by a cross-fade once its picture has arrived.
    bool animated = false;
    // A scene's still, small: what shows at once when the live scene stops covering it, while
    // the still itself is read again.
    std::shared_ptr<const platform::Bitmap> standIn;
};

// What the picture queue made of one file: its picture, or why there is none.
struct WallpaperView::PictureRead {
    std::optional<platform::Bitmap> picture;
    std::shared_ptr<const platform::Bitmap> standIn;
    std::optional<platform::ImageError> failure;
};

namespace {

constexpr double kScaleWithoutScreen = 2;

const platform::Log& wallpaperLog() {
    static const platform::Log log("tessaly", "wallpaper");
    return log;
}

// Runs `changes` in a transaction of the layers' animation context without implicit animation.
template <typename Changes> void withoutAnimation(AnimationContext& context, Changes changes) {
    context.begin();
    context.setDisableActions(true);
    changes();
    context.commit();
}

// The picture of a file as layer contents (premultiplied, in sRGB). Throws ImageError.
// `maxPixelSize`: the longer side at most (0: the picture's own size).
platform::Bitmap readPicture(platform::IsolatedDecoder& decoder, const std::filesystem::path& path,
                             int maxPixelSize = 0) {
    return platform::convertedToSRGB(decoder.decodeFile(path, {.maxPixelSize = maxPixelSize,
                                                               .layout = platform::PixelLayout::bgra,
                                                               .alphaMode = platform::AlphaMode::premultiplied}));
}

// The longer side of the small copy of a scene's still kept while its live scene covers it.
constexpr int kStandInPixels = 256;

} // namespace

std::shared_ptr<WallpaperView> WallpaperView::make(std::shared_ptr<platform::WindowServer> server,
                                                   std::shared_ptr<platform::IsolatedDecoder> decoder,
                                                   platform::Rect frame) {
    platform::verify(decoder != nullptr, "a wallpaper view needs a picture decoder");
    auto view = std::make_shared<WallpaperView>(server, std::move(decoder));
    view->mRoot = Layer::make(server->animationContext());
    view->mRoot->setAnimatesByDefault(false);
    view->mRoot->setBackgroundColor(platform::Color::black());
    view->mRoot->setOpaque(true);
    view->mRoot->setMasksToBounds(true);
    view->setFrame(frame);
    view->mDisplayOptions = server->workspaceNotificationCenter().addObserver(
        std::string(platform::WorkspaceNotifications::kAccessibilityDisplayOptionsDidChange),
        nullptr, [weak = std::weak_ptr<WallpaperView>(view)](const platform::Notification&) {
            if (auto self = weak.lock()) self->applyMotion(self->mCurrent);
        });
    return view;
}

WallpaperView::WallpaperView(std::shared_ptr<platform::WindowServer> server,
                             std::shared_ptr<platform::IsolatedDecoder> decoder)
    : mServer(server), mDecoder(std::move(decoder)) {}

WallpaperView::~WallpaperView() {
    // A picture still being read is let go: its result finds no view.
    if (mCurrent && mCurrent->player) mCurrent->player->pause();
    for (const auto& fading : mFading) retire(fading);
}

void WallpaperView::setFrame(platform::Rect frame) {
    mFrame = frame;
    withoutAnimation(*mRoot->context(), [&] { mRoot->setFrame(frame); });
    layout();
}

void WallpaperView::setWindow(const std::shared_ptr<platform::Window>& window) {
    mWindow = window;
    mScreenChange.cancel();
    if (!window) return;
    mScreenChange = window->screenChanged().sink([weak = weak_from_this()](auto&&...) {
        if (auto self = weak.lock()) self->backingPropertiesChanged();
    });
}

double WallpaperView::scale() const {
    if (const auto window = mWindow.lock()) return window->backingScaleFactor();
    if (const auto server = mServer.lock())
        if (const auto screen = server->mainScreen()) return screen->backingScaleFactor;
    return kScaleWithoutScreen;
}

std::shared_ptr<WallpaperView::Slide> WallpaperView::makeSlide(const WallpaperSource& source,
                                                               double scale) {
    auto slide = std::make_shared<Slide>();
    slide->source = source;
    slide->layer = Layer::make(mRoot->context());
    Layer& layer = *slide->layer;
    layer.setAnimatesByDefault(false);
    layer.setContentsGravity(platform::ContentsGravity::resizeAspectFill);
    layer.setMasksToBounds(true);
    layer.setContentsScale(scale);
    if (source.kind == WallpaperSource::Kind::video) {
        // The file is opened and probed off the main thread (a video on a network share that
        // hangs would hold it for good); the layer stays black until the player comes.
        auto& opener = videoOpener();
        ++*opener.unanswered;
        const std::weak_ptr<Slide> shown = slide;
        platform::VideoPlayer::openInBackground(
            source.url, mRoot->context()->loop(), *opener.thread,
            [view = weak_from_this(), shown, unanswered = opener.unanswered](
                std::shared_ptr<platform::VideoPlayer> player, std::optional<platform::MediaError> failure) {
                --*unanswered;
                const auto self = view.lock();
                const auto into = shown.lock();
                if (!self || !into) return;
                if (failure) {
                    // A video that cannot be played leaves its layer black.
                    wallpaperLog().error(std::string("a video cannot be played: ") + failure->what());
                    return;
                }
                self->attachPlayer(into, std::move(player));
            },
            // Asked on the worker: whether the slide is still there (never taken hold of there).
            [shown] { return !shown.expired(); });
    } else {
        // Read on the picture queue: a picture on a share that hangs holds that queue, never the
        // main thread. The layer stays black until the picture arrives.
        readInBackground(slide, source.stillURL(), std::nullopt);
    }
    layer.setFrame(bounds());
    layer.setBackgroundColor(platform::Color::black());
    return slide;
}

WallpaperView::VideoOpener& WallpaperView::videoOpener() {
    for (auto& opener : mVideoOpeners)
        if (*opener.unanswered == 0) return opener;
    if (mVideoOpeners.size() < kMaxVideoOpeners)
        return mVideoOpeners.emplace_back(
            VideoOpener{.thread = std::make_unique<platform::SerialWorker>("tessaly.video.open", platform::SerialWorkerEnd::leaveWork)});
    return mVideoOpeners.back();
}

void WallpaperView::readInBackground(const std::shared_ptr<Slide>& slide, const std::filesystem::path& file,
                                     std::optional<Unreadable> instead) {
    if (!mPictureQueue) mPictureQueue = std::make_unique<platform::SerialWorker>("tessaly.wallpaper.pictures",
                                                                                 platform::SerialWorkerEnd::leaveWork);
    const std::uint64_t generation = ++*mLatestRead;
    const bool standIn = slide->source.kind == WallpaperSource::Kind::scene && !instead;
    mPictureQueue->async([decoder = mDecoder, file, generation, standIn, latest = mLatestRead,
                          loop = mRoot->context()->loop().handle(), view = weak_from_this(),
                          shown = std::weak_ptr<Slide>(slide), instead = std::move(instead)]() mutable {
        // A picture asked for after this one replaced its slide: this one is not read at all.
        if (latest->load() != generation) return;
        auto read = std::make_shared<PictureRead>();
        try {
            read->picture = readPicture(*decoder, file);
            if (standIn)
                read->standIn = std::make_shared<const platform::Bitmap>(readPicture(*decoder, file, kStandInPixels));
        } catch (const platform::ImageError& failure) {
            read->failure = failure;
        }
        loop.async([view, shown, read, instead = std::move(instead)]() mutable {
            const auto self = view.lock();
            const auto slide = shown.lock();
            if (self && slide) self->pictureArrived(slide, std::move(*read), std::move(instead));
        });
    });
}

void WallpaperView::pictureArrived(const std::shared_ptr<Slide>& slide, PictureRead read,
                                   std::optional<Unreadable> instead) {
    // A slide replaced meanwhile (a newer wallpaper, a new scale, a covered scene) takes nothing.
    if (slide != mIncoming) return;
    slide->readsFallback = false;
    if (read.picture) {
        // A scene's still is not kept while its live scene covers the view.
        if (!(mIsCovered && slide->source.kind == WallpaperSource::Kind::scene))
            slide->layer->setContents(std::move(*read.picture));
        slide->standIn = std::move(read.standIn);
        // The fallback read in place of a picture that could not be.
        if (instead) {
            slide->unreadable = std::move(instead);
            slide->unreadable->showsFallback = true;
        }
    } else if (instead) {
        // Neither reads: the layer stays black, as unreadable() says.
        slide->unreadable = std::move(instead);
    } else if (slide->source.kind == WallpaperSource::Kind::image) {
        // A picture that cannot be read gives way to the fallback (the desktop's own picture),
        // read in turn; the view says why once that is settled. A scene's still only waits
        // under its live scene.
        const auto& failure = *read.failure;
        Unreadable why{.file = slide->source.url, .which = failure.which, .message = failure.what()};
        if (const auto fallback = fallbackPicture ? fallbackPicture() : std::nullopt) {
            slide->readsFallback = true;
            readInBackground(slide, *fallback, std::move(why));
            return;
        }
        slide->unreadable = std::move(why);
    }
    const auto wasUnreadable = unreadable();
    mIncoming = nullptr;
    enter(slide, slide->animated);
    if (unreadable() != wasUnreadable && onUnreadableChange) onUnreadableChange();
}

void WallpaperView::attachPlayer(const std::shared_ptr<Slide>& slide, std::shared_ptr<platform::VideoPlayer> player) {
    // A slide that has been replaced meanwhile (or is being, by a picture being read) lets its
    // player go unplayed.
    if (slide != mCurrent || mIncoming) return;
    slide->player = std::move(player);
    // Video frames are opaque: a window that shows nothing else sends them as they are.
    slide->layer->setOpaque(true);
    // Frames are shown as they come, without a copy (at the size they are drawn at, when scaled to
    // cover).
    if (mScalesVideoToCover) {
        const double pixels = scale();
        slide->player->setCoverSize(int(std::lround(mFrame.width * pixels)), int(std::lround(mFrame.height * pixels)));
    }
    slide->player->onFrame = [weak = std::weak_ptr<Layer>(slide->layer), view = weak_from_this(),
                              player = std::weak_ptr<platform::VideoPlayer>(slide->player)](const platform::Bitmap&) {
        const auto shownBy = player.lock();
        if (auto shown = weak.lock(); shown && shownBy)
            shown->setContents(platform::LayerContents(shownBy->currentPicture()));
        if (auto self = view.lock(); self && self->onVideoFrame) self->onVideoFrame();
    };
    applyMotion(slide);
}

void WallpaperView::show(const std::optional<WallpaperSource>& source, bool animated) {
    const auto wasUnreadable = unreadable();
    present(source, animated);
    if (unreadable() != wasUnreadable && onUnreadableChange) onUnreadableChange();
}

void WallpaperView::present(const std::optional<WallpaperSource>& source, bool animated) {
    if (source == mSource && (!source || mCurrent || mIncoming)) return;
    mSource = source;
    // A picture still being read for the source shown before is not wanted any more.
    mIncoming = nullptr;
    if (source && source->kind != WallpaperSource::Kind::video) {
        // The slide shown now stays until the new picture has been read; then it enters.
        mIncoming = makeSlide(*source, scale());
        mIncoming->animated = animated;
        return;
    }
    enter(source ? makeSlide(*source, scale()) : nullptr, animated);
}

void WallpaperView::enter(std::shared_ptr<Slide> slide, bool animated) {
    const std::shared_ptr<Slide> outgoing = std::move(mCurrent);
    mCurrent = std::move(slide);

    const auto server = mServer.lock();
    const bool reduceMotion = server && server->accessibilityDisplayShouldReduceMotion();
    const double duration = animated && !reduceMotion ? crossfade : 0;
    AnimationContext& context = *mRoot->context();
    withoutAnimation(context, [&] {
        if (!mCurrent) return;
        mCurrent->layer->setFrame(bounds());
        mCurrent->layer->setOpacity(duration > 0 ? 0 : 1);
        mRoot->addSublayer(mCurrent->layer);
        applyMotion(mCurrent);
    });
    if (duration <= 0) {
        retire(outgoing);
        // A change without animation also ends the fades still under way, so that showing
        // nothing leaves no player behind.
        for (const auto& fading : std::exchange(mFading, {})) retire(fading);
        return;
    }
    // The new layer fades in over the outgoing one, which is removed when the fade ends.
    if (outgoing) mFading.push_back(outgoing);
    context.begin();
    context.setAnimationDuration(duration);
    context.setTimingFunction(platform::TimingFunction::easeInEaseOut);
    context.setCompletion([weak = weak_from_this(), gone = std::weak_ptr<Slide>(outgoing)] {
        const auto self = weak.lock();
        const auto slide = gone.lock();
        if (!self || !slide) return;
        self->retire(slide);
        std::erase(self->mFading, slide);
    });
    if (mCurrent) mCurrent->layer->setOpacity(1);
    context.commit();
}

void WallpaperView::applyMotion(const std::shared_ptr<Slide>& slide) const {
    if (!slide || !slide->player) return;
    const auto server = mServer.lock();
    const bool reduceMotion = server && server->accessibilityDisplayShouldReduceMotion();
    if (mMotion && !reduceMotion)
        slide->player->play();
    else
        slide->player->pause();
}

void WallpaperView::retire(const std::shared_ptr<Slide>& slide) const {
    if (!slide) return;
    if (slide->player) {
        slide->player->pause();
        slide->player->onFrame = nullptr;
    }
    slide->layer->removeFromSuperlayer();
}

void WallpaperView::setMotion(bool motion) {
    mMotion = motion;
    applyMotion(mCurrent);
}

void WallpaperView::setCovered(bool covered) {
    if (covered == mIsCovered) return;
    mIsCovered = covered;
    if (!mSource || mSource->kind != WallpaperSource::Kind::scene) return;
    if (covered) {
        // The still leaves memory while the live scene covers it; the black background remains.
        // (A still being read is not taken in while covered.)
        if (mCurrent && mCurrent->source == *mSource) mCurrent->layer->setContents(platform::LayerContents{});
        return;
    }
    // A still being read is taken in when it arrives; one given up is read again, its small copy
    // showing meanwhile.
    if (mIncoming || !mCurrent) return;
    if (mCurrent->standIn) mCurrent->layer->setContents(platform::LayerContents(mCurrent->standIn));
    const auto source = mSource;
    mSource.reset();
    show(source, false);
}

void WallpaperView::layout() {
    if (!mCurrent) return;
    withoutAnimation(*mRoot->context(), [&] { mCurrent->layer->setFrame(bounds()); });
    if (mCurrent->player && mScalesVideoToCover) {
        const double pixels = scale();
        mCurrent->player->setCoverSize(int(std::lround(mFrame.width * pixels)),
                                       int(std::lround(mFrame.height * pixels)));
    }
}

void WallpaperView::backingPropertiesChanged() {
    layout();
    if (!mSource || mSource->kind != WallpaperSource::Kind::image) return;
    const auto source = mSource;
    mSource.reset();
    show(source, false);
}

void WallpaperView::desktopPictureChanged() {
    const bool readsFallback = mIncoming && mIncoming->readsFallback;
    const bool showsUnreadable = !mIncoming && mCurrent && mCurrent->unreadable;
    if (!readsFallback && !showsUnreadable) return;
    const auto source = mSource;
    mSource.reset();
    show(source, false);
}

std::optional<WallpaperView::Unreadable> WallpaperView::unreadable() const {
    // While a picture is read, none; unless it is the one shown, read again.
    if (mIncoming && !(mCurrent && mCurrent->source == mIncoming->source)) return std::nullopt;
    return mCurrent ? mCurrent->unreadable : std::nullopt;
}

std::shared_ptr<Layer> WallpaperView::currentLayer() const {
    return mCurrent ? mCurrent->layer : nullptr;
}

std::shared_ptr<platform::VideoPlayer> WallpaperView::currentPlayer() const {
    return mCurrent ? mCurrent->player : nullptr;
}

} // namespace tessaly
