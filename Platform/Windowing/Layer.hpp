#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Color.hpp"
#include "Platform/Graphics/Geometry.hpp"
#include "Platform/Windowing/AnimationContext.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tessaly::platform {

class DrawableLayer;
class SharedSurface;

// Where a layer's contents sit when their size differs from the layer's bounds.
enum class ContentsGravity {
    resize, resizeAspect, resizeAspectFill,
    center, top, bottom, left, right, topLeft, topRight, bottomLeft, bottomRight,
};

// What a layer shows: nothing, a picture, the frames a GPU drawable layer presents, or a shared
// pixel surface. The GPU and shared forms are read back when the layer is composited.
using LayerContents = std::variant<std::monostate, std::shared_ptr<const Bitmap>,
                                   std::shared_ptr<DrawableLayer>, std::shared_ptr<SharedSurface>>;

enum class LayerProperty { opacity, frame, backgroundColor };

// An explicit animation of one property. Without `from` it starts at the value on show. The
// model value is not changed by it: set the property to the end value as well when the layer
// should stay there.
struct LayerAnimation {
    LayerProperty property = LayerProperty::opacity;
    std::optional<AnimatableValue> from;
    AnimatableValue to = 1.0;
    double duration = AnimationContext::kDefaultDuration;
    TimingFunction timing = TimingFunction::linear;
    double repeatCount = 1; // std::numeric_limits<double>::infinity() repeats for ever
    bool autoreverses = false;
    // Called once when the animation ends: true when it ran to its end, false when it was
    // removed or replaced first.
    std::function<void(bool finished)> completion;
};

// One node of a window's layer tree. Geometry is in points with the origin at the top-left of
// the superlayer and y growing downwards; `frame` places the layer in its superlayer, and its
// own bounds are (0, 0, frame width, frame height).
//
// Setting `opacity`, `frame` or `backgroundColor` animates implicitly inside an open transaction
// of the animation context, and also outside one for a layer that animates by default (loose
// layers do; a window's root layer does not). Main thread only.
class Layer : public std::enable_shared_from_this<Layer> {
public:
    static std::shared_ptr<Layer> make(std::shared_ptr<AnimationContext> context);
    explicit Layer(std::shared_ptr<AnimationContext> context);
    ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    const std::shared_ptr<AnimationContext>& context() const { return mContext; }

    Rect frame() const;
    void setFrame(const Rect& frame);
    Rect bounds() const;
    double opacity() const;
    void setOpacity(double opacity);
    std::optional<Color> backgroundColor() const;
    void setBackgroundColor(std::optional<Color> color);

    // The values on show now, with running animations applied.
    Rect presentationFrame() const;
    double presentationOpacity() const;
    std::optional<Color> presentationBackgroundColor() const;

    bool isHidden() const { return mHidden; }
    void setHidden(bool hidden) { mHidden = hidden; }
    bool isOpaque() const { return mOpaque; }
    void setOpaque(bool opaque) { mOpaque = opaque; }
    bool masksToBounds() const { return mMasksToBounds; }
    void setMasksToBounds(bool masks) { mMasksToBounds = masks; }
    const LayerContents& contents() const { return mContents; }
    void setContents(LayerContents contents) { mContents = std::move(contents); }
    void setContents(Bitmap bitmap);
    ContentsGravity contentsGravity() const { return mGravity; }
    void setContentsGravity(ContentsGravity gravity) { mGravity = gravity; }
    // Pixels of the contents per point (the contents of a bitmap are its pixels at this scale).
    double contentsScale() const { return mContentsScale; }
    void setContentsScale(double scale) { mContentsScale = scale; }
    const std::string& name() const { return mName; }
    void setName(std::string name) { mName = std::move(name); }
    bool animatesByDefault() const { return mAnimatesByDefault; }
    void setAnimatesByDefault(bool animates) { mAnimatesByDefault = animates; }

    // The contents as a picture (reading back GPU and shared contents); empty when none.
    Bitmap contentsPicture() const;

    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return mSublayers; }
    std::shared_ptr<Layer> superlayer() const { return mSuperlayer.lock(); }
    // Adds on top of the other sublayers; a layer that has a superlayer leaves it first.
    void addSublayer(const std::shared_ptr<Layer>& layer);
    void insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index);
    void removeFromSuperlayer();

    // Adds an explicit animation under `key`, replacing (and completing with false) one already
    // there.
    void addAnimation(LayerAnimation animation, const std::string& key);
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    std::vector<std::string> animationKeys() const;
    // True while any animation, implicit or explicit, moves a property.
    bool isAnimating() const;

private:
    struct Explicit {
        LayerProperty property;
        std::uint64_t identity;
        std::function<void(bool)> completion;
    };
    AnimatedValue& valueFor(LayerProperty property);
    void setAnimated(LayerProperty property, AnimatableValue value);
    void finishExplicit(const std::string& key, std::uint64_t identity, bool finished);

    std::shared_ptr<AnimationContext> mContext;
    AnimatedValue mFrame{Rect{}};
    AnimatedValue mOpacity{1.0};
    AnimatedValue mBackground{Color::clear()};
    bool mHasBackground = false;
    bool mHidden = false;
    bool mOpaque = false;
    bool mMasksToBounds = false;
    bool mAnimatesByDefault = true;
    LayerContents mContents;
    ContentsGravity mGravity = ContentsGravity::resize;
    double mContentsScale = 1;
    std::string mName;
    std::vector<std::shared_ptr<Layer>> mSublayers;
    std::weak_ptr<Layer> mSuperlayer;
    std::map<std::string, Explicit> mExplicit;
};

} // namespace tessaly::platform
