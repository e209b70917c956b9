/*
 * Keeps one node of the layer tree: its animatable values, contents, sublayers and running
 * animations. Property setters go through setAnimated, which hands the new value to its
 * AnimatedValue with whatever implicit animation the context gives; plain getters read the model,
 * presentation getters the value at the context's current time. Explicit animations are expanded
 * into parts on those same stored values, filed under a key with a token, and ended by a timer or
 * by removal. Changes of contents are numbered and the latest keep their places, so a reader can
 * ask what changed since the version it drew.
 */
#include "Platform/Windowing/Layer.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Verify.hpp"
#include "Platform/Gpu/DrawableLayer.hpp"
#include "Platform/Gpu/SharedSurface.hpp"
#include "Platform/Windowing/PixelLayer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessaly::platform {

namespace {

// Copies the surface into a bitmap of its own, with the surface locked for reading while its
// memory is read.
Bitmap pictureOfSurface(SharedSurface& surface) {
    Bitmap bitmap(surface.width(), surface.height());
    surface.lock(SharedSurface::LockMode::readOnly);
    for (int y = 0; y < surface.height(); ++y) {
        // Goes row by row because a surface row may be longer than its pixels: bytesPerRow steps
        // through the source, while just width * 4 bytes are copied.
        const auto* source = surface.baseAddress() + std::size_t(y) * surface.bytesPerRow();
        std::memcpy(bitmap.row(y).data(), source, std::size_t(surface.width()) * 4);
    }
    surface.unlock(SharedSurface::LockMode::readOnly);
    return bitmap;
}

// The kind of value each property holds.
AnimatableValue sampleValue(LayerProperty property) {
    // Only the variant's alternative matters here, not the value: expand compares its index with
    // those of the animation's values.
    switch (property) {
    case LayerProperty::opacity:
    case LayerProperty::rotation: return 0.0;
    case LayerProperty::frame:
    case LayerProperty::bounds: return Rect{};
    case LayerProperty::position: return Point{};
    case LayerProperty::backgroundColor: return Color{};
    }
    return 0.0;
}

// Half a second, repeated 3 times with autoreverse, ends 0.5 * 3 * 2 = 3 seconds after it begins.
// An infinite repeat count gives an infinite end, which start checks for.
double endOf(const AnimatedValue::Animation& animation) {
    return animation.beginTime + animation.duration * animation.repeatCount * (animation.autoreverses ? 2 : 1);
}

} // namespace

std::shared_ptr<Layer> Layer::make(std::shared_ptr<AnimationContext> context) {
    return std::make_shared<Layer>(std::move(context));
}

Layer::Layer(std::shared_ptr<AnimationContext> context) : mContext(std::move(context)) {
    verify(mContext != nullptr, "a layer needs an animation context");
}

// Animations still filed are reported as not finished. Their timers hold weak references, so they
// find nothing once the layer is gone.
Layer::~Layer() {
    for (auto& [key, entry] : mExplicit)
        if (entry.completion) entry.completion(false);
}

// ---- Geometry -------------------------------------------------------------------------------

Point Layer::positionFor(const Rect& frame) const {
    // With the anchor at (0.5, 0.5), the frame (10, 20, 100, 40) has its position at (60, 40);
    // frameFor undoes this and returns to (10, 20).
    return {frame.x + mAnchor.x * frame.width, frame.y + mAnchor.y * frame.height};
}

Rect Layer::frameFor(Point position, const Rect& bounds) const {
    return {position.x - mAnchor.x * bounds.width, position.y - mAnchor.y * bounds.height, bounds.width,
            bounds.height};
}

Rect Layer::frame() const { return frameFor(position(), bounds()); }

// A frame is not stored: it is split into position and size, so frame() depends on the anchor
// point, and changing the anchor later moves the frame.
void Layer::setFrame(const Rect& frame) {
    setAnimated(LayerProperty::position, positionFor(frame));
    setAnimated(LayerProperty::bounds, Rect{0, 0, frame.width, frame.height});
}

Point Layer::position() const { return std::get<Point>(mPosition.model()); }

void Layer::setPosition(Point position) { setAnimated(LayerProperty::position, position); }

Rect Layer::bounds() const {
    const auto b = std::get<Rect>(mBounds.model());
    return {0, 0, b.width, b.height};
}

void Layer::setBounds(const Rect& bounds) {
    setAnimated(LayerProperty::bounds, Rect{0, 0, std::max(0.0, bounds.width), std::max(0.0, bounds.height)});
}

double Layer::rotation() const { return std::get<double>(mRotation.model()); }

void Layer::setRotation(double radians) { setAnimated(LayerProperty::rotation, radians); }

double Layer::opacity() const { return std::get<double>(mOpacity.model()); }

void Layer::setOpacity(double opacity) {
    setAnimated(LayerProperty::opacity, std::clamp(opacity, 0.0, 1.0));
}

std::optional<Color> Layer::backgroundColor() const {
    if (!mHasBackground) return std::nullopt;
    return std::get<Color>(mBackground.model());
}

void Layer::setBackgroundColor(std::optional<Color> color) {
    // No colour animates as clear, so a colour fades in and out.
    setAnimated(LayerProperty::backgroundColor, color.value_or(Color::clear()));
    // The flag tells no colour from a clear one, since both are stored as clear.
    mHasBackground = color.has_value();
}

Rect Layer::presentationFrame() const { return frameFor(presentationPosition(), presentationBounds()); }

Point Layer::presentationPosition() const { return std::get<Point>(mPosition.presentation(mContext->now())); }

Rect Layer::presentationBounds() const {
    const auto b = std::get<Rect>(mBounds.presentation(mContext->now()));
    // A size interpolated below zero is cut to zero, so callers get no negative width or height.
    return {0, 0, std::max(0.0, b.width), std::max(0.0, b.height)};
}

double Layer::presentationRotation() const { return std::get<double>(mRotation.presentation(mContext->now())); }

double Layer::presentationOpacity() const {
    return std::clamp(std::get<double>(mOpacity.presentation(mContext->now())), 0.0, 1.0);
}

std::optional<Color> Layer::presentationBackgroundColor() const {
    // One reading of the clock serves both calls, so the check and the colour belong to the same
    // instant. While a removed colour is still fading out, the flag is already false but the
    // animated colour is returned.
    const double now = mContext->now();
    if (!mHasBackground && !mBackground.isAnimating(now)) return std::nullopt;
    return std::get<Color>(mBackground.presentation(now));
}

// ---- Contents and tree ----------------------------------------------------------------------

namespace {
// How many changes of a layer's contents keep their places: a window server that missed more
// than this since it last drew the layer draws all of it.
constexpr std::size_t kKeptContentsChanges = 8;
} // namespace

void Layer::setContents(LayerContents contents) {
    changeContents(std::move(contents), std::nullopt);
}

void Layer::setContents(LayerContents contents, std::vector<Rect> changed) {
    changeContents(std::move(contents), std::move(changed));
}

// Each change adds one to the version and one entry to the list, so the last entry always belongs
// to the current version. The handler runs last, when the contents, version and places already
// agree.
void Layer::changeContents(LayerContents contents, std::optional<std::vector<Rect>> changed) {
    mContents = std::move(contents);
    ++mContentsVersion;
    mContentsChanges.push_back(std::move(changed));
    if (mContentsChanges.size() > kKeptContentsChanges) mContentsChanges.pop_front();
    if (mContentsHandler) mContentsHandler();
}

std::optional<std::vector<Rect>> Layer::contentsChangedSince(std::uint64_t version) const {
    // Refuses a version from the future or one older than the kept entries. At version 10 with 8
    // entries kept, version 2 can still be answered, version 1 cannot.
    if (version > mContentsVersion || mContentsVersion - version > mContentsChanges.size()) return std::nullopt;
    std::vector<Rect> places;
    // Starts as many entries from the end as there are changes since: at version 10, asking for 7
    // joins the last three. Asking for the current version gives an empty list, meaning nothing
    // changed.
    for (auto change = mContentsChanges.end() - std::ptrdiff_t(mContentsVersion - version); change != mContentsChanges.end();
         ++change) {
        // A single change without places makes the whole answer unknown, as it may have touched
        // any pixel.
        if (!*change) return std::nullopt;
        places.insert(places.end(), (*change)->begin(), (*change)->end());
    }
    return places;
}

void Layer::setContents(Bitmap bitmap) {
    setContents(LayerContents(std::make_shared<const Bitmap>(std::move(bitmap))));
}

// Each pointer form may be null and then gives an empty bitmap. Frames of a drawable are converted
// to premultiplied BGRA when they come back in another form.
Bitmap Layer::contentsPicture() const {
    if (const auto* bitmap = std::get_if<std::shared_ptr<const Bitmap>>(&mContents))
        return *bitmap ? **bitmap : Bitmap();
    if (const auto* drawable = std::get_if<std::shared_ptr<DrawableLayer>>(&mContents)) {
        if (!*drawable) return {};
        auto picture = (*drawable)->readBack();
        if (picture.isEmpty()) return picture;
        if (picture.layout() != PixelLayout::bgra || picture.alphaMode() != AlphaMode::premultiplied)
            picture = picture.converted(PixelLayout::bgra, AlphaMode::premultiplied);
        return picture;
    }
    if (const auto* surface = std::get_if<std::shared_ptr<SharedSurface>>(&mContents))
        return *surface ? pictureOfSurface(**surface) : Bitmap();
    if (const auto* pixels = std::get_if<std::shared_ptr<PixelLayer>>(&mContents))
        return *pixels ? (*pixels)->readBack() : Bitmap();
    return {};
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
    insertSublayer(layer, mSublayers.size());
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index) {
    verify(layer != nullptr && layer.get() != this, "a layer cannot hold itself or nothing");
    const auto keep = layer; // removing it from its old superlayer must not release it
    keep->removeFromSuperlayer();
    // Clamped after the removal, because leaving the same superlayer shortens this list: putting
    // the first of three sublayers on top asks for index 3, but only two remain, so it goes in at
    // 2.
    index = std::min(index, mSublayers.size());
    mSublayers.insert(mSublayers.begin() + std::ptrdiff_t(index), keep);
    // Needs this layer to be owned by a shared_ptr, as make arranges; otherwise the sublayer would
    // have no superlayer to find.
    keep->mSuperlayer = weak_from_this();
}

void Layer::removeFromSuperlayer() {
    auto parent = mSuperlayer.lock();
    mSuperlayer.reset();
    if (!parent) return;
    // The list may hold the last reference to this layer, so the back link is cleared beforehand
    // and no member is touched after the erase.
    std::erase_if(parent->mSublayers, [this](const auto& child) { return child.get() == this; });
}

void Layer::removeAllSublayers() {
    // Works on a copy, since each removal erases from mSublayers while the loop runs.
    const auto children = mSublayers;
    for (const auto& child : children) child->removeFromSuperlayer();
}

// ---- Animations -----------------------------------------------------------------------------

AnimatedValue& Layer::valueFor(LayerProperty property) {
    // A frame has no value of its own; setFrame and expand split it into position and bounds
    // before they come here.
    switch (property) {
    case LayerProperty::opacity: return mOpacity;
    case LayerProperty::frame:
    case LayerProperty::position: return mPosition;
    case LayerProperty::bounds: return mBounds;
    case LayerProperty::backgroundColor: return mBackground;
    case LayerProperty::rotation: return mRotation;
    }
    return mOpacity;
}

void Layer::setAnimated(LayerProperty property, AnimatableValue value) {
    // The context decides whether the change animates, given the layer's own default; the value is
    // set either way.
    auto animation = mContext->implicitAnimation(mAnimatesByDefault);
    valueFor(property).set(std::move(value), animation, mContext->now());
}

std::vector<std::pair<LayerProperty, AnimatedValue::Animation>> Layer::expand(const LayerAnimation& animation,
                                                                              double beginTime) const {
    // Values of the wrong kind are stopped here, before std::get would throw on them. With
    // keyframes, `to` is left unchecked because it is not used.
    const auto kind = sampleValue(animation.property).index();
    const auto fits = [kind](const AnimatableValue& v) { return v.index() == kind; };
    const bool keyframes = !animation.values.empty();
    verify((keyframes || fits(animation.to)) && (!animation.from || fits(*animation.from)) &&
               std::all_of(animation.values.begin(), animation.values.end(), fits),
           "an animation's values are of its property's kind");

    AnimatedValue::Animation base;
    base.beginTime = beginTime;
    base.duration = animation.duration;
    base.timing = animation.timing;
    base.repeatCount = animation.repeatCount;
    base.autoreverses = animation.autoreverses;
    if (animation.property != LayerProperty::frame) {
        base.from = animation.from;
        base.to = animation.to;
        base.values = animation.values;
        base.keyTimes = animation.keyTimes;
        return {{animation.property, base}};
    }
    // A frame moves the position and sizes the bounds in step.
    const auto positionOf = [this](const AnimatableValue& v) -> AnimatableValue { return positionFor(std::get<Rect>(v)); };
    const auto boundsOf = [](const AnimatableValue& v) -> AnimatableValue {
        const auto r = std::get<Rect>(v);
        return Rect{0, 0, r.width, r.height};
    };
    // Both parts start from the same timing, repeats and key times, so position and size stay in
    // step. Positions are worked out with the anchor point of this moment.
    auto position = base, size = base;
    if (animation.from) {
        position.from = positionOf(*animation.from);
        size.from = boundsOf(*animation.from);
    }
    if (!keyframes) {
        position.to = positionOf(animation.to);
        size.to = boundsOf(animation.to);
    }
    position.keyTimes = size.keyTimes = animation.keyTimes;
    for (const auto& v : animation.values) {
        position.values.push_back(positionOf(v));
        size.values.push_back(boundsOf(v));
    }
    return {{LayerProperty::position, position}, {LayerProperty::bounds, size}};
}

// Files the parts under `key` and sets one timer for the latest end among them: parts of 0.2 and
// 0.5 seconds finish together after 0.5. What ran under the key is ended first, so its completion
// runs before the new parts are added.
void Layer::start(const std::string& key, std::vector<std::pair<LayerProperty, AnimatedValue::Animation>> parts,
                  std::function<void(bool)> completion) {
    removeAnimation(key);
    const double now = mContext->now();
    Explicit entry;
    entry.token = mNextToken++;
    entry.completion = std::move(completion);
    double end = now;
    for (auto& [property, animation] : parts) {
        // Reduced motion keeps the animation but gives it no length, so the completion still
        // comes, through the loop. An endless one ends too: zero times infinity is NaN, and
        // std::max then keeps the earlier `end`.
        if (mContext->reduceMotion()) animation.duration = 0;
        end = std::max(end, endOf(animation));
        entry.parts.push_back({property, valueFor(property).add(std::move(animation), now)});
    }
    const auto token = entry.token;
    mExplicit[key] = std::move(entry);
    if (!std::isfinite(end)) return; // runs for ever: only removal ends it
    mContext->noteAnimation(end - now);
    // The timer is not cancelled when the animation is removed or replaced; the token lets
    // finishExplicit recognise a late one, and the weak reference lets the layer go meanwhile.
    mContext->loop().after(end - now, [weak = weak_from_this(), key, token] {
        if (auto self = weak.lock()) self->finishExplicit(key, token, true);
    });
}

void Layer::addAnimation(LayerAnimation animation, const std::string& key) {
    auto completion = std::move(animation.completion);
    start(key, expand(animation, mContext->now()), std::move(completion));
}

void Layer::addAnimationGroup(std::vector<LayerAnimation> parts, double duration, TimingFunction timing,
                              const std::string& key, std::function<void(bool)> completion) {
    std::vector<std::pair<LayerProperty, AnimatedValue::Animation>> all;
    for (auto& part : parts) {
        // Equal durations without repeats make all parts end together. A part's own completion is
        // dropped, since expand does not carry it over; a part set to linear counts as having no
        // curve of its own.
        part.duration = duration;
        part.repeatCount = 1;
        part.autoreverses = false;
        // The group's curve paces its parts unless a part asks for its own.
        if (part.timing == TimingFunction::linear) part.timing = timing;
        for (auto& expanded : expand(part, mContext->now())) all.push_back(std::move(expanded));
    }
    start(key, std::move(all), std::move(completion));
}

void Layer::addFadeTransition(double duration, TimingFunction timing, const std::string& key) {
    removeAnimation(key);
    // With reduced motion or no duration the new contents simply appear. This also keeps fadeState
    // from dividing by zero.
    if (mContext->reduceMotion() || duration <= 0) return;
    // Keeps the contents of this moment, which is why it must come before the change. A layer has
    // one fade at a time: a new one replaces the old, even under another key.
    mFade = Fade{mContents, mContext->now(), duration, timing};
    mFadeKey = key;
    mContext->noteAnimation(duration);
}

std::optional<Layer::FadeState> Layer::fadeState() const {
    if (!mFade) return std::nullopt;
    // A fade begun at 10 with 0.4 seconds to run stands at 0.25 when the clock reads 10.1, before
    // easing. No timer ends a fade: it is over once this returns none.
    const double elapsed = (mContext->now() - mFade->beginTime) / mFade->duration;
    if (elapsed >= 1 || elapsed < 0) return std::nullopt;
    return FadeState{mFade->from, evaluateTiming(mFade->timing, elapsed)};
}

void Layer::finishExplicit(const std::string& key, std::uint64_t token, bool finished) {
    const auto found = mExplicit.find(key);
    // A replaced animation leaves its timer behind; that timer finds the key gone or filed under a
    // newer token, and must leave the newer animation alone.
    if (found == mExplicit.end() || found->second.token != token) return;
    // Taken out of the map before the completion is called, so the completion may start another
    // animation under the same key without it being erased here.
    auto entry = std::move(found->second);
    mExplicit.erase(found);
    for (const auto& part : entry.parts) valueFor(part.property).remove(part.identity);
    if (entry.completion) entry.completion(finished);
}

void Layer::removeAnimation(const std::string& key) {
    // A fade has no completion to call. The search goes on afterwards, so the key is cleared of an
    // explicit animation as well.
    if (mFade && mFadeKey == key) {
        mFade.reset();
        mFadeKey.clear();
    }
    const auto found = mExplicit.find(key);
    if (found == mExplicit.end()) return;
    finishExplicit(key, found->second.token, false);
}

void Layer::removeAllAnimations() {
    while (!mExplicit.empty()) removeAnimation(mExplicit.begin()->first);
    mFade.reset();
    mFadeKey.clear();
    // The explicit parts are gone by now; this drops the implicit animations, which have no key to
    // remove them by.
    for (auto* value : {&mPosition, &mBounds, &mRotation, &mOpacity, &mBackground}) value->removeAll();
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& [key, entry] : mExplicit) keys.push_back(key);
    // A fade is listed only while it runs, and sorting puts its key among the others. Implicit
    // animations have no key and do not appear.
    if (fadeState()) keys.push_back(mFadeKey);
    std::sort(keys.begin(), keys.end());
    return keys;
}

bool Layer::isAnimating() const {
    const double now = mContext->now();
    // Explicit animations count until their timer or a removal takes them out of the map, so an
    // endless one keeps this true. The loop below finds the implicit ones.
    if (!mExplicit.empty() || fadeState()) return true;
    for (const auto* value : {&mPosition, &mBounds, &mRotation, &mOpacity, &mBackground})
        if (value->isAnimating(now)) return true;
    return false;
}

} // namespace tessaly::platform
