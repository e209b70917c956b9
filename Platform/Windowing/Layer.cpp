#include "Platform/Windowing/Layer.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Verify.hpp"
#include "Platform/Gpu/DrawableLayer.hpp"
#include "Platform/Gpu/SharedSurface.hpp"

#include <algorithm>
#include <cstring>

namespace tessaly::platform {

namespace {

Bitmap pictureOfSurface(SharedSurface& surface) {
    Bitmap bitmap(surface.width(), surface.height());
    surface.lock(SharedSurface::LockMode::readOnly);
    for (int y = 0; y < surface.height(); ++y) {
        const auto* source = surface.baseAddress() + std::size_t(y) * surface.bytesPerRow();
        std::memcpy(bitmap.row(y).data(), source, std::size_t(surface.width()) * 4);
    }
    surface.unlock(SharedSurface::LockMode::readOnly);
    return bitmap;
}

} // namespace

std::shared_ptr<Layer> Layer::make(std::shared_ptr<AnimationContext> context) {
    return std::make_shared<Layer>(std::move(context));
}

Layer::Layer(std::shared_ptr<AnimationContext> context) : mContext(std::move(context)) {
    verify(mContext != nullptr, "a layer needs an animation context");
}

Layer::~Layer() {
    for (auto& [key, entry] : mExplicit)
        if (entry.completion) entry.completion(false);
}

Rect Layer::frame() const { return std::get<Rect>(mFrame.model()); }

void Layer::setFrame(const Rect& frame) { setAnimated(LayerProperty::frame, frame); }

Rect Layer::bounds() const {
    const auto f = frame();
    return {0, 0, f.width, f.height};
}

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
    mHasBackground = color.has_value();
}

Rect Layer::presentationFrame() const { return std::get<Rect>(mFrame.presentation(mContext->now())); }

double Layer::presentationOpacity() const {
    return std::get<double>(mOpacity.presentation(mContext->now()));
}

std::optional<Color> Layer::presentationBackgroundColor() const {
    const double now = mContext->now();
    if (!mHasBackground && !mBackground.isAnimating(now)) return std::nullopt;
    return std::get<Color>(mBackground.presentation(now));
}

void Layer::setContents(Bitmap bitmap) {
    mContents = std::make_shared<const Bitmap>(std::move(bitmap));
}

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
    return {};
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
    insertSublayer(layer, mSublayers.size());
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index) {
    verify(layer != nullptr && layer.get() != this, "a layer cannot hold itself or nothing");
    const auto keep = layer; // removing it from its old superlayer must not release it
    keep->removeFromSuperlayer();
    index = std::min(index, mSublayers.size());
    mSublayers.insert(mSublayers.begin() + std::ptrdiff_t(index), keep);
    keep->mSuperlayer = weak_from_this();
}

void Layer::removeFromSuperlayer() {
    auto parent = mSuperlayer.lock();
    mSuperlayer.reset();
    if (!parent) return;
    std::erase_if(parent->mSublayers, [this](const auto& child) { return child.get() == this; });
}

AnimatedValue& Layer::valueFor(LayerProperty property) {
    switch (property) {
    case LayerProperty::opacity: return mOpacity;
    case LayerProperty::frame: return mFrame;
    case LayerProperty::backgroundColor: return mBackground;
    }
    return mOpacity;
}

void Layer::setAnimated(LayerProperty property, AnimatableValue value) {
    auto animation = mContext->implicitAnimation(mAnimatesByDefault);
    valueFor(property).set(std::move(value), animation, mContext->now());
}

void Layer::addAnimation(LayerAnimation animation, const std::string& key) {
    removeAnimation(key);
    const double now = mContext->now();
    auto& value = valueFor(animation.property);
    if (animation.from && animation.from->index() != value.model().index()) return;
    if (animation.to.index() != value.model().index()) return;
    if (mContext->reduceMotion()) animation.duration = 0;

    AnimatedValue::Animation entry;
    entry.from = animation.from;
    entry.to = animation.to;
    entry.beginTime = now;
    entry.duration = animation.duration;
    entry.timing = animation.timing;
    entry.repeatCount = animation.repeatCount;
    entry.autoreverses = animation.autoreverses;
    const auto identity = value.add(std::move(entry), now);
    mExplicit[key] = Explicit{animation.property, identity, std::move(animation.completion)};

    const auto end = value.endTime(identity);
    if (!end) return; // runs for ever: only removal ends it
    mContext->noteAnimation(*end - now);
    mContext->loop().after(*end - now, [weak = weak_from_this(), key, identity] {
        if (auto self = weak.lock()) self->finishExplicit(key, identity, true);
    });
}

void Layer::finishExplicit(const std::string& key, std::uint64_t identity, bool finished) {
    const auto found = mExplicit.find(key);
    if (found == mExplicit.end() || found->second.identity != identity) return;
    auto entry = std::move(found->second);
    mExplicit.erase(found);
    valueFor(entry.property).remove(identity);
    if (entry.completion) entry.completion(finished);
}

void Layer::removeAnimation(const std::string& key) {
    const auto found = mExplicit.find(key);
    if (found == mExplicit.end()) return;
    finishExplicit(key, found->second.identity, false);
}

void Layer::removeAllAnimations() {
    while (!mExplicit.empty()) removeAnimation(mExplicit.begin()->first);
    mOpacity.removeAll();
    mFrame.removeAll();
    mBackground.removeAll();
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& [key, entry] : mExplicit) keys.push_back(key);
    return keys;
}

bool Layer::isAnimating() const {
    const double now = mContext->now();
    return !mExplicit.empty() || mOpacity.isAnimating(now) || mFrame.isAnimating(now) ||
           mBackground.isAnimating(now);
}

} // namespace tessaly::platform
