/*
 * Turns a date, a place and a window state into layer contents and running animations. The setters
 * store a value and then go through render(), which redraws the picture, stars and disc for the
 * stored moment, through updateMotion(), which starts or stops twinkles and meteors, or through
 * scheduleMeteor(). render() first rebuilds the star sheet if size or scale changed, then computes
 * the sun's position and the scene, which the star and sharpening steps reuse. Timers, delayed
 * work and observers hold the view weakly and come back in through the same methods, so all of
 * this relies on running on one thread.
 */
#include "TessalyEngine/Sky/SkyView.hpp"

#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Windowing/AnimationContext.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"
#include "TessalyEngine/Sky/Meteor.hpp"
#include "TessalyEngine/Sky/SkyPalette.hpp"
#include "TessalyEngine/Sky/SkyRaster.hpp"
#include "TessalyEngine/Sky/Solar.hpp"
#include "TessalyEngine/Sky/StarField.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaly {

using platform::Bitmap;
using platform::Layer;
using platform::LayerAnimation;
using platform::LayerProperty;
using platform::Rect;
using platform::TimingFunction;

namespace {

// Seconds from 1970-01-01 to 2001-01-01 00:00 UTC: the clouds' drift counts from there.
constexpr double kSecondsFrom1970To2001 = 978307200;
// The clouds travel once across the sky in this many seconds.
constexpr double kCloudCrossing = 14400;
// The star sheet is drawn at the backing scale, at most this many pixels per point.
constexpr double kMaximumSheetScale = 2;
// Seconds a meteor timer may fire late.
constexpr double kMeteorTolerance = 2;

// Animation keys. An animation must be removed under the key it was added with; the picture key
// also names the disc's fade, on the disc's own layer.
const std::string kPictureFade = "picture";
const std::string kStarFade = "stars";
const std::string kMeteorKey = "meteor";

// RGBA bytes (alpha last) as a BGRA bitmap of the same alpha mode.
std::shared_ptr<const Bitmap> bitmapFromRgba(const std::vector<std::uint8_t>& rgba, int width, int height) {
    // Only red and blue trade places. Colour is not multiplied by alpha again, so premultiplied
    // input stays premultiplied.
    auto bitmap = std::make_shared<Bitmap>(width, height);
    for (int y = 0; y < height; ++y) {
        auto row = bitmap->row(y);
        // The cast makes the whole product size_t, so a large picture cannot overflow int.
        const std::uint8_t* source = rgba.data() + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            row[x * 4 + 0] = source[x * 4 + 2];
            row[x * 4 + 1] = source[x * 4 + 1];
            row[x * 4 + 2] = source[x * 4 + 0];
            row[x * 4 + 3] = source[x * 4 + 3];
        }
    }
    return bitmap;
}

// Whether two pictures of the sky look the same: the same size, and no channel of a pixel more
// than one level of 255 apart (the dither alone moves a few pixels that far between two moments).
bool looksTheSame(const Bitmap& a, const Bitmap& b) {
    // The sizes must match before the loop, because rowB is indexed with rowA's length.
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y) {
        const auto rowA = a.row(y), rowB = b.row(y);
        for (std::size_t i = 0; i < rowA.size(); ++i)
            if (std::abs(int(rowA[i]) - int(rowB[i])) > 1) return false;
    }
    return true;
}

std::shared_ptr<Layer> plainLayer(const std::shared_ptr<platform::AnimationContext>& context,
                                  std::string name) {
    auto layer = Layer::make(context);
    layer->setAnimatesByDefault(false);
    layer->setName(std::move(name));
    return layer;
}

} // namespace

std::shared_ptr<SkyView> SkyView::make(Rect frame, std::uint64_t seed,
                                       std::shared_ptr<platform::AnimationContext> context) {
    // make_shared matters: the callbacks are built from weak_from_this(), which works only for an
    // object owned by a shared_ptr.
    return std::make_shared<SkyView>(Token{}, frame, seed, std::move(context));
}

// The constructor only builds the layer tree. It starts no timer and registers no observer, since
// weak_from_this() is still empty here and their callbacks would never reach the view.
SkyView::SkyView(Token, Rect frame, std::uint64_t seed, std::shared_ptr<platform::AnimationContext> context)
    : mContext(std::move(context)), mSeed(seed), mFrame(frame),
      mSchedule(seed ^ meteorSeedSalt, defaultMeteorInterval) {
    mRoot = plainLayer(mContext, "sky");
    mRoot->setOpaque(true);
    mRoot->setBackgroundColor(platform::Color::black());
    mRoot->setFrame(frame);
    mPicture = plainLayer(mContext, "sky.picture");
    mPicture->setOpaque(true);
    mPicture->setContentsGravity(platform::ContentsGravity::resize);
    mStarRoot = plainLayer(mContext, "sky.stars");
    mStarSheetLayer = plainLayer(mContext, "sky.stars.sheet");
    mStarSheetLayer->setContentsGravity(platform::ContentsGravity::resize);
    mMeteors = plainLayer(mContext, "sky.meteors");
    mDisc = plainLayer(mContext, "sky.disc");
    mDisc->setContentsGravity(platform::ContentsGravity::resize);
    mDisc->setOpacity(0);
    // Sublayers live in the root's coordinates, so their frames start at 0,0 whatever the view's
    // own origin is.
    const Rect bounds{0, 0, frame.width, frame.height};
    for (const auto& layer : {mPicture, mStarRoot, mMeteors}) {
        layer->setFrame(bounds);
        mRoot->addSublayer(layer);
    }
    // Added last so that it lies on top. It has no frame yet and stays invisible until render()
    // gives it bounds, position and opacity.
    mRoot->addSublayer(mDisc);
    mStarSheetLayer->setFrame(bounds);
    mStarRoot->addSublayer(mStarSheetLayer);
}

// A callback that ran after this would find its weak pointer empty and do nothing; cancelling
// keeps the repeating twinkle timer from firing on for a view that is gone.
SkyView::~SkyView() {
    mSharpen.cancel();
    if (mMeteorTimer) mMeteorTimer->invalidate();
    if (mTwinkleTimer) mTwinkleTimer->invalidate();
}

platform::MainLoop& SkyView::loop() const { return mContext->loop(); }

double SkyView::backingScale() const {
    const auto window = mWindow.lock();
    return window ? window->backingScaleFactor() : 2;
}

// The window server's setting wins; the context's own is the fallback when there is no window or
// the window has no server.
bool SkyView::reduceMotion() const {
    if (const auto window = mWindow.lock())
        if (const auto server = window->server()) return server->accessibilityDisplayShouldReduceMotion();
    return mContext->reduceMotion();
}

// Occlusion counts only while pausing for it is switched on. A window is not required here, unlike
// in scheduleMeteor().
bool SkyView::mayAnimate() const {
    return mMotion && !(mPausesWhenOccluded && mOccluded) && !reduceMotion();
}

std::array<double, StarField::tierCount> SkyView::tierBrightness() {
    std::array<double, StarField::tierCount> brightness{};
    // The step is a fixed sixth and does not follow tierCount: tier 0 starts at 0, tier 1 at about
    // 0.167.
    for (int tier = 0; tier < StarField::tierCount; ++tier) brightness[tier] = tier / 6.0;
    return brightness;
}

bool SkyView::hasPendingSharpen() const { return mSharpen && !mSharpen.isFinished(); }
bool SkyView::twinklesRunning() const { return mTwinkleTimer && mTwinkleTimer->isValid(); }
bool SkyView::hasMeteorTimer() const { return mMeteorTimer && mMeteorTimer->isValid(); }

std::optional<double> SkyView::meteorTimerDelay() const {
    if (!hasMeteorTimer()) return std::nullopt;
    return mMeteorTimer->fireDate() - loop().now();
}

// MARK: Settings

void SkyView::show(double date, SkyCoordinate coordinate, double transition) {
    // Stored before rendering because render() reads it, and kept so that a later resize or cloud
    // change can draw the same moment again.
    mState = State{date, coordinate};
    render(transition);
}

void SkyView::setMotion(bool motion) {
    mMotion = motion;
    updateMotion();
}

void SkyView::setPausesWhenOccluded(bool pauses) {
    mPausesWhenOccluded = pauses;
    updateMotion();
}

void SkyView::setMeteorInterval(std::optional<MeteorSchedule::Interval> interval) {
    // With no interval the schedule keeps its last one, but scheduleMeteor() drops the pending
    // timer and starts no other.
    mMeteorInterval = interval;
    if (interval) mSchedule.interval = *interval;
    scheduleMeteor();
}

void SkyView::setCloudCover(double cover) {
    if (cover == mCloudCover) return;
    mCloudCover = cover;
    // Before the first show() this draws nothing; the stored cover is picked up by the first
    // render.
    render(0);
}

void SkyView::setFrame(Rect frame) {
    // A mere move needs no new picture, because only the root layer's frame depends on the origin.
    const bool resized = frame.width != mFrame.width || frame.height != mFrame.height;
    mFrame = frame;
    mContext->begin();
    mContext->setDisableActions(true);
    mRoot->setFrame(frame);
    mContext->commit();
    if (resized) render(0);
}

// The order matters: the old window's observers go first, the occlusion flag is cleared because
// nothing would update it without a window, and observe() reads the window stored just before it.
// updateMotion() comes last to act on the result.
void SkyView::setWindow(const std::shared_ptr<platform::Window>& window) {
    mDisplayOptionsObserver.remove();
    mOcclusionObserver.cancel();
    mOccluded = false;
    mWindow = window;
    if (window) observe();
    updateMotion();
}

void SkyView::observe() {
    // The window must be alive here, as it is used without a check; setWindow() calls this only
    // with a window in hand.
    const auto window = mWindow.lock();
    std::weak_ptr<SkyView> weak = weak_from_this();
    if (const auto server = window->server()) {
        mDisplayOptionsObserver = server->workspaceNotificationCenter().addObserver(
            std::string(platform::WorkspaceNotifications::kAccessibilityDisplayOptionsDidChange), nullptr,
            [weak](const platform::Notification&) {
                if (const auto self = weak.lock()) self->updateMotion();
            });
    }
    // Read directly so that the updateMotion() call that follows in setWindow() already knows the
    // present state.
    mOccluded = !window->occlusionStateVisible();
    std::weak_ptr<platform::Window> weakWindow = window;
    mOcclusionObserver = window->occlusionStateChanged().sink([weak, weakWindow] {
        const auto self = weak.lock();
        if (!self) return;
        const auto window = weakWindow.lock();
        // A window that no longer exists counts as occluded.
        self->mOccluded = !window || !window->occlusionStateVisible();
        self->updateMotion();
    });
}

// MARK: Rendering

SkyScene SkyView::sceneFor(const State& state, double elevation, double hourAngle) const {
    // Only the fraction is used, and floor keeps it in 0...1 for earlier dates too: one hour after
    // the reference is 3600 / 14400 = 0.25, one hour before is -0.25 + 1 = 0.75.
    const double drift = (state.date - kSecondsFrom1970To2001) / kCloudCrossing;
    // An hour angle of 0 puts the sun at mid-width and 110 at the right edge; the clamp lets it go
    // a tenth of the width past either side. An elevation of 30 gives a height of 0.5 * 0.86 +
    // 0.04 = 0.47, and below -8 the sun sinks no further. The aspect divides by the height, so
    // callers must have ruled out an empty frame.
    return {.sunElevation = elevation,
            .sunX = std::clamp(hourAngle / 220 + 0.5, -0.1, 1.1),
            .sunY = std::sin(std::max(elevation, -8.0) * std::numbers::pi / 180) * 0.86 + 0.04,
            .aspect = mFrame.width / mFrame.height,
            .cloudCover = mCloudCover,
            .cloudDrift = drift - std::floor(drift),
            .seed = mSeed};
}

std::shared_ptr<const Bitmap> SkyView::picture(const SkyScene& scene, int requestedWidth) {
    // Never more pixels than the view covers: 150 points at scale 2 give 300 pixels even when 400
    // are asked for. The floor of 16 keeps tiny or very wide views drawable.
    const int width = std::max(16, std::min(requestedWidth, static_cast<int>(backingScale() * mFrame.width)));
    const int height = std::max(16, static_cast<int>(std::lround(width / scene.aspect)));
    // A side effect callers rely on: pictureWidth() reports whichever pass drew last, quick or
    // sharp.
    mPictureWidth = width;
    return bitmapFromRgba(SkyRaster::pixels(width, height, scene), width, height);
}

void SkyView::scheduleSharpen(const SkyScene& scene) {
    std::weak_ptr<SkyView> weak = weak_from_this();
    // The scene is captured by value, so the sharp pass shows the same moment as the quick one it
    // replaces.
    mSharpen = loop().after(sharpenDelay, [weak, scene] {
        const auto self = weak.lock();
        // The frame can have become empty during the delay, and render() returns before cancelling
        // the pass in that case.
        if (!self || self->mFrame.width <= 0 || self->mFrame.height <= 0) return;
        auto sharp = self->picture(scene, sharpPictureWidth);
        self->mContext->begin();
        self->mContext->setDisableActions(true);
        self->mPicture->setContents(std::move(sharp));
        self->mContext->commit();
    });
}

void SkyView::render(double transition) {
    // This makes every setter callable before show() and with an empty frame.
    if (!mState || mFrame.width <= 0 || mFrame.height <= 0) return;
    const double sheetScale = std::min(backingScale(), kMaximumSheetScale);
    // Must come before the star steps below: a rebuild forgets what was drawn, which makes
    // starsChange() true and forces updateStars() to redraw.
    if (boundsSize() != mBuiltSize || !mSheet || mSheet->scale() != sheetScale) buildStars();

    const auto position = Solar::position(mState->date, mState->coordinate.latitude, mState->coordinate.longitude);
    const double elevation = position.elevation;
    const auto look = SkyPalette::look(elevation);
    const SkyScene scene = sceneFor(*mState, elevation, position.hourAngle);
    // Stored before starsChange() and updateStars(), which take the sun's elevation from it.
    mScene = scene;

    // A pass left over from the previous render would put an older scene over the new picture.
    mSharpen.cancel();
    mSharpen = {};
    // Null means that the disc on show still fits. Call it once per render: it records the new key
    // at once, so a second call would return null and the new image would be lost.
    auto newDisc = discImage(elevation);
    std::shared_ptr<const Bitmap> shown;
    if (transition > 0 || !window()) {
        // A fade shows the sharp picture at once; so does a view outside a window, which is being
        // captured now and would never see a later pass.
        shown = picture(scene, sharpPictureWidth);
        // A moment that looks as the one on show (the clock's next one on a clear night) is not
        // faded to: the fade would draw the sky again for seconds and show nothing new.
        const auto* onShow = std::get_if<std::shared_ptr<const Bitmap>>(&mPicture->contents());
        // The pixel comparison stands last because it is the costly test. A running fade rules the
        // shortcut out, since the path without a transition removes that fade and would cut it
        // short. A quick picture on show differs in size from a wider sharp one and so still
        // fades.
        if (transition > 0 && !newDisc && !starsChange() && onShow && *onShow &&
            !mPicture->hasAnimation(kPictureFade) && looksTheSame(**onShow, *shown))
            transition = 0;
    } else {
        shown = picture(scene, quickPictureWidth);
        scheduleSharpen(scene);
    }

    const Rect bounds{0, 0, mFrame.width, mFrame.height};
    // One transaction holds picture, disc, stars and geometry, so they change together.
    mContext->begin();
    if (transition > 0) {
        mContext->setAnimationDuration(transition);
        mContext->setTimingFunction(TimingFunction::easeInEaseOut);
        mPicture->addFadeTransition(transition, TimingFunction::easeInEaseOut, kPictureFade);
        // Before the new image goes in: the fade starts from the image on show.
        if (newDisc) mDisc->addFadeTransition(transition, TimingFunction::easeInEaseOut, kPictureFade);
    } else {
        mContext->setDisableActions(true);
        mPicture->removeAnimation(kPictureFade);
    }
    mPicture->setFrame(bounds);
    mPicture->setContents(std::move(shown));
    if (newDisc) mDisc->setContents(std::move(newDisc));
    for (const auto& layer : {mStarRoot, mStarSheetLayer, mMeteors}) layer->setFrame(bounds);
    updateStars(transition);

    const double radius = SkyPalette::sunRadius(elevation) * std::min(mFrame.width, mFrame.height);
    const double side = 2 * SkyRaster::discReach * radius;
    // The disc is squashed near the horizon: full height at 4 degrees and above, 0.96 at 2, 0.92
    // at 0. The inner min holds it at 0.92 below the horizon.
    const double flattening = elevation <= 4 ? 1 - 0.08 * std::min(1 - elevation / 4, 1.0) : 1;
    mDisc->setBounds({0, 0, side, side * flattening});
    // sunY counts up from the bottom and layers count down: 0.47 in a view 600 points high lies
    // 318 points from the top.
    mDisc->setPosition({scene.sunX * mFrame.width, (1 - scene.sunY) * mFrame.height});
    mDisc->setOpacity(look.sunVisibility);
    mContext->commit();

    const bool wasVisible = mStarVisibility > 0;
    mStarVisibility = look.starVisibility;
    // Twinkles depend only on whether stars are visible at all, so only a crossing of zero
    // matters. The new value must be stored first, because updateMotion() reads it.
    if (wasVisible != (mStarVisibility > 0)) updateMotion();
    // A pending timer is left alone; restarting it here would let frequent renders postpone the
    // meteor again and again.
    if (!hasMeteorTimer()) scheduleMeteor();
}

std::shared_ptr<const Bitmap> SkyView::discImage(double elevation) {
    const double radius = SkyPalette::sunRadius(elevation) * std::min(mFrame.width, mFrame.height);
    const double side = 2 * SkyRaster::discReach * radius;
    // Rounded to whole pixels and held between 16 and the maximum, so a large sun is drawn smaller
    // and stretched by the layer.
    const int pixels = static_cast<int>(std::clamp<long>(std::lround(side * backingScale()), 16, maximumDiscPixels));
    // Elevation enters in quarter degrees: 10.0 and 10.1 both round to 40 and share an image,
    // while 10.2 rounds to 41 and gets a new one.
    const std::string key = std::to_string(pixels) + "-" + std::to_string(std::lround(elevation * 4));
    if (key == mDiscKey) return nullptr;
    mDiscKey = key;
    return bitmapFromRgba(SkyRaster::disc(pixels, elevation), pixels, pixels);
}

// MARK: Stars

void SkyView::buildStars() {
    mBuiltSize = boundsSize();
    const auto stars = StarField::stars(mBuiltSize.width, mBuiltSize.height, mSeed);
    mSheet = std::make_unique<StarSheet>(stars, mBuiltSize, std::min(backingScale(), kMaximumSheetScale));
    // The old bitmap was made for the old sheet. Forgetting the drawn visibilities as well keeps
    // updateStars() from returning early on unchanged values.
    mSheetBitmap.reset();
    mDrawnVisibility.reset();
    mContext->begin();
    mContext->setDisableActions(true);
    mStarSheetLayer->removeAnimation(kStarFade);
    mStarSheetLayer->setContents(platform::LayerContents{});
    mContext->commit();
    updateMotion();
}

StarSheet::Visibility SkyView::sceneTierVisibility() const {
    const auto brightness = tierBrightness();
    const double elevation = mScene ? mScene->sunElevation : 0;
    StarSheet::Visibility visibility{};
    for (int tier = 0; tier < StarField::tierCount; ++tier)
        visibility[tier] = StarField::visibility(brightness[tier], elevation);
    return visibility;
}

bool SkyView::starsChange() const {
    // An empty optional differs from every value, so this is true until the current sheet has been
    // drawn once.
    return mDrawnVisibility != sceneTierVisibility();
}

void SkyView::updateStars(double transition) {
    mTierVisibility = sceneTierVisibility();
    // An exact match leaves the layer, its bitmap and any running fade untouched.
    if (mDrawnVisibility == mTierVisibility) return;
    mDrawnVisibility = mTierVisibility;
    const bool anyVisible = std::any_of(mTierVisibility.begin(), mTierVisibility.end(),
                                        [](double visibility) { return visibility > 0; });
    if (transition > 0 && !reduceMotion()) {
        // Cross-fading two sheets moves each star's opacity straight from the old visibility to
        // the new one. The old sheet is let go once the fade is over.
        mStarSheetLayer->addFadeTransition(transition, TimingFunction::easeInEaseOut, kStarFade);
        // A new bitmap rather than a redraw of the old one, whose pixels the fade still needs.
        // With no star visible the view keeps none.
        mSheetBitmap = anyVisible ? std::make_shared<Bitmap>(mSheet->makeBitmap()) : nullptr;
        // If a second fade starts before the first one's delay is over, the number has moved on
        // and the first callback leaves the newer fade alone.
        const auto generation = ++mStarFadeGeneration;
        std::weak_ptr<SkyView> weak = weak_from_this();
        loop().after(transition, [weak, generation] {
            const auto self = weak.lock();
            if (self && self->mStarFadeGeneration == generation) self->mStarSheetLayer->removeAnimation(kStarFade);
        });
    } else {
        mStarSheetLayer->removeAnimation(kStarFade);
        // Without a fade the existing bitmap is redrawn in place, and one is made only when there
        // is none.
        if (!anyVisible) mSheetBitmap.reset();
        else if (!mSheetBitmap) mSheetBitmap = std::make_shared<Bitmap>(mSheet->makeBitmap());
    }
    // Drawn before the layer receives the bitmap; does nothing when there is none.
    drawSheet();
    if (mSheetBitmap) {
        mStarSheetLayer->setContents(std::shared_ptr<const Bitmap>(mSheetBitmap));
    } else {
        mStarSheetLayer->setContents(platform::LayerContents{});
    }
}

void SkyView::drawSheet() {
    if (!mSheet || !mSheetBitmap) return;
    std::optional<double> twinkleTime;
    // The time is passed only while the timer runs, so this one method serves both the twinkling
    // and the still sheet.
    if (twinklesRunning()) twinkleTime = loop().now();
    mSheet->drawAll(*mSheetBitmap, mTierVisibility, twinkleTime);
}

void SkyView::twinkle() {
    // By day there is no bitmap and the step is skipped. It draws into the bitmap already given to
    // the layer, without setting the contents again.
    if (mSheet && mSheetBitmap) mSheet->drawTwinkles(*mSheetBitmap, mTierVisibility, loop().now());
}

void SkyView::startTwinkles() {
    std::weak_ptr<SkyView> weak = weak_from_this();
    // The timer is set before drawSheet(), which asks twinklesRunning() whether to pass a time.
    mTwinkleTimer = loop().scheduleTimer(twinkleInterval, true, [weak](platform::Timer&) {
        if (const auto self = weak.lock()) self->twinkle();
    });
    drawSheet();
}

void SkyView::stopTwinkles() {
    // Needs a timer, which updateMotion() checks. It is cleared before drawSheet() so that the
    // sheet is redrawn without a twinkle time.
    mTwinkleTimer->invalidate();
    mTwinkleTimer.reset();
    drawSheet();
}

// MARK: Motion and meteors

void SkyView::updateMotion() {
    // Can be called repeatedly: running timers are kept and only a difference between the wanted
    // and the present state acts. Twinkles also need visible stars; the meteor timer does not, as
    // star brightness is checked when it fires.
    const bool may = mayAnimate();
    if (may && mStarVisibility > 0) {
        if (!mTwinkleTimer) startTwinkles();
    } else if (mTwinkleTimer) {
        stopTwinkles();
    }
    if (may) {
        if (!hasMeteorTimer()) scheduleMeteor();
    } else {
        if (mMeteorTimer) mMeteorTimer->invalidate();
        mMeteorTimer.reset();
        // Streaks in flight go at once instead of finishing their run.
        removeMeteors();
    }
}

void SkyView::scheduleMeteor() {
    // The old timer goes before the checks, so calling this with meteors disallowed also serves to
    // switch them off.
    if (mMeteorTimer) mMeteorTimer->invalidate();
    mMeteorTimer.reset();
    if (!window() || !mMeteorInterval || !mMotion || (mPausesWhenOccluded && mOccluded) || reduceMotion())
        return;
    const double delay = mSchedule.nextDelay();
    std::weak_ptr<SkyView> weak = weak_from_this();
    mMeteorTimer = loop().scheduleTimer(
        delay, false,
        [weak](platform::Timer&) {
            if (const auto self = weak.lock()) self->meteorTimerFired();
        },
        kMeteorTolerance);
}

void SkyView::meteorTimerFired() {
    // The timer fires once and is spent; scheduleMeteor() below sets up the next.
    mMeteorTimer.reset();
    // With stars dimmer than 0.6 the attempt passes without a streak, but the next is still
    // scheduled, so meteors return by themselves after dark.
    if (mMotion && !(mPausesWhenOccluded && mOccluded) && !reduceMotion() && mStarVisibility >= 0.6)
        launchMeteor(mSchedule.nextMeteor());
    scheduleMeteor();
}

void SkyView::launchMeteor(const Meteor& meteor) {
    const double width = mFrame.width, height = mFrame.height;
    const double length = meteor.length * width;
    // The meteor's path is given with y up; layers have y down.
    const platform::Point start{width * meteor.x, height - height * meteor.y};
    // The head travels one and a half streak lengths. In a 1000 x 600 view with x 0.2, y 0.9,
    // length 0.1 and angle -30 degrees it goes from (200, 60) to about (330, 135), down and to the
    // right.
    const platform::Point end{width * meteor.x + 1.5 * length * std::cos(meteor.angle),
                              height - (height * meteor.y + 1.5 * length * std::sin(meteor.angle))};
    const auto brightness = static_cast<float>(meteor.brightness);

    auto streak = plainLayer(mContext, "sky.meteor");
    mContext->begin();
    mContext->setDisableActions(true);
    // Transparent at the tail, brightest at the head. Brightness scales only the alpha: 0.5 gives
    // the head 0.475.
    streak->setGradient(platform::LayerGradient{
        .startPoint = {0, 0.5},
        .endPoint = {1, 0.5},
        .stops = {{0, platform::Color::rgb(0.8f, 0.88f, 1.0f, 0)},
                  {0.75, platform::Color::rgb(0.9f, 0.94f, 1.0f, 0.3f * brightness)},
                  {1, platform::Color::rgb(1, 1, 1, 0.95f * brightness)}}});
    streak->setAnchorPoint({1, 0.5}); // the bright head is the layer's position
    streak->setBounds({0, 0, length, 1.3});
    // Half the thickness of 1.3, which rounds the ends.
    streak->setCornerRadius(0.65);
    streak->setPosition(end);
    streak->setRotation(-meteor.angle); // counter-clockwise with y up is clockwise-negative on screen
    // The layer's own values are the end state, invisible at the end point, so nothing flashes
    // between the end of the animation and the streak's removal.
    streak->setOpacity(0);
    mMeteors->addSublayer(streak);
    mContext->commit();

    LayerAnimation move;
    move.property = LayerProperty::position;
    move.from = start;
    move.to = end;
    move.timing = TimingFunction::easeIn;
    LayerAnimation fade;
    fade.property = LayerProperty::opacity;
    // For a one-second meteor: fades in over 0.15 s, stays full until 0.6 s, then fades out.
    fade.values = {0.0, 1.0, 1.0, 0.0};
    fade.keyTimes = {0, 0.15, 0.6, 1};
    LayerAnimation stretch;
    stretch.property = LayerProperty::bounds;
    // With the anchor at the head, a change of width moves only the tail: it grows from 15% to
    // full length at 60% of the time, then shrinks to 70%.
    stretch.values = {Rect{0, 0, 0.15 * length, 1.3}, Rect{0, 0, length, 1.3}, Rect{0, 0, 0.7 * length, 1.3}};
    stretch.keyTimes = {0, 0.6, 1};
    // Weak, so that the completion does not itself keep the streak alive. It ignores its argument
    // and removes the streak whether the animation finished or was cut short.
    std::weak_ptr<Layer> weakStreak = streak;
    streak->addAnimationGroup({move, fade, stretch}, meteor.duration, TimingFunction::linear, kMeteorKey,
                              [weakStreak](bool) {
                                  if (const auto layer = weakStreak.lock()) layer->removeFromSuperlayer();
                              });
}

void SkyView::removeMeteors() {
    // A copy of the list, because ending an animation may run its completion, which takes the
    // streak out of the layer during the loop.
    const auto inFlight = mMeteors->sublayers();
    for (const auto& streak : inFlight) streak->removeAllAnimations();
    mMeteors->removeAllSublayers();
}

} // namespace tessaly
