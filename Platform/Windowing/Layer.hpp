#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/Color.hpp"
#include "Platform/Graphics/Geometry.hpp"
#include "Platform/Windowing/AnimationContext.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tessaly::platform {

class DrawableLayer;
class PixelLayer;
class SharedSurface;

// Where a layer's contents sit when their size differs from the layer's bounds.
enum class ContentsGravity {
    resize, resizeAspect, resizeAspectFill,
    center, top, bottom, left, right, topLeft, topRight, bottomLeft, bottomRight,
};

// What a layer shows: nothing, a picture, the frames a GPU drawable layer presents, a shared
// pixel surface, or the frames a CPU pixel layer presents. The GPU and shared forms are read back
// when the layer is composited.
using LayerContents = std::variant<std::monostate, std::shared_ptr<const Bitmap>,
                                   std::shared_ptr<DrawableLayer>, std::shared_ptr<SharedSurface>,
                                   std::shared_ptr<PixelLayer>>;

// A linear gradient filling the layer (under its contents). Points are in the unit square of the
// bounds: (0, 0) top-left, (1, 1) bottom-right.
struct LayerGradient {
    Point startPoint{0.5, 0};
    Point endPoint{0.5, 1};
    std::vector<GradientStop> stops;
    bool operator==(const LayerGradient&) const = default;
};

// `frame` moves `position` and `bounds` together; `rotation` is in radians about the anchor point,
// positive turning clockwise on screen.
enum class LayerProperty { opacity, frame, position, bounds, backgroundColor, rotation };

// An explicit animation of one property: from `from` (or the value on show) to `to`, or through
// keyframe `values` at `keyTimes` (then `to` is not used). The model value is not changed by it: set the property to the
// end value as well when the layer should stay there.
struct LayerAnimation {
    LayerProperty property = LayerProperty::opacity;
    std::optional<AnimatableValue> from;
    AnimatableValue to = 1.0;
    std::vector<AnimatableValue> values;
    std::vector<double> keyTimes;
    double duration = AnimationContext::kDefaultDuration;
    TimingFunction timing = TimingFunction::linear;
    double repeatCount = 1; // std::numeric_limits<double>::infinity() repeats for ever
    bool autoreverses = false;
    // Called once when the animation ends: true when it ran to its end, false when it was
    // removed or replaced first.
    std::function<void(bool finished)> completion;
};

// One node of a window's layer tree. Geometry is in points with the origin at the top-left of
// the superlayer and y growing downwards. A layer stands with its anchor point (in the unit
// square of its bounds, (0.5, 0.5) by default) at `position`; `frame` is the rectangle that
// results without rotation, and setting it moves the position and sizes the bounds.
//
// Setting opacity, frame, position, bounds, background colour or rotation animates implicitly
// inside an open transaction of the animation context, and also outside one for a layer that
// animates by default (loose layers do; a window's root layer does not). Main thread only.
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
    Point position() const;
    void setPosition(Point position);
    // Only the size counts: the layer's own coordinates start at (0, 0).
    Rect bounds() const;
    void setBounds(const Rect& bounds);
    Point anchorPoint() const { return mAnchor; }
    void setAnchorPoint(Point anchor) { mAnchor = anchor; }
    double rotation() const;
    void setRotation(double radians);
    double opacity() const;
    void setOpacity(double opacity);
    std::optional<Color> backgroundColor() const;
    void setBackgroundColor(std::optional<Color> color);
    double cornerRadius() const { return mCornerRadius; }
    void setCornerRadius(double radius) { mCornerRadius = radius; }
    // A material behind the layer: the compositor blurs, saturates and tints what lies under the
    // layer's shape on the screen (other windows, the desktop) before drawing the layer.
    const std::optional<BackdropFilter>& backdropFilter() const { return mBackdropFilter; }
    void setBackdropFilter(std::optional<BackdropFilter> filter) { mBackdropFilter = filter; }
    const std::optional<LayerGradient>& gradient() const { return mGradient; }
    void setGradient(std::optional<LayerGradient> gradient) { mGradient = std::move(gradient); }

    // The values on show now, with running animations applied.
    Rect presentationFrame() const;
    Point presentationPosition() const;
    Rect presentationBounds() const;
    double presentationRotation() const;
    double presentationOpacity() const;
    std::optional<Color> presentationBackgroundColor() const;

    bool isHidden() const { return mHidden; }
    void setHidden(bool hidden) { mHidden = hidden; }
    // Opaque: the contents cover the whole layer with opaque pixels (a window server may then
    // send a picture that fills its window as it is, see Compositor::opaquePictureFilling).
    bool isOpaque() const { return mOpaque; }
    void setOpaque(bool opaque) { mOpaque = opaque; }
    bool masksToBounds() const { return mMasksToBounds; }
    void setMasksToBounds(bool masks) { mMasksToBounds = masks; }
    const LayerContents& contents() const { return mContents; }
    void setContents(LayerContents contents);
    void setContents(Bitmap bitmap);
    // Sets contents that differ from those before only inside `changed` (points, the layer's own
    // coordinates), so that whoever shows the old picture may draw just those places again.
    void setContents(LayerContents contents, std::vector<Rect> changed);
    // Grows by one with every change of the contents.
    std::uint64_t contentsVersion() const { return mContentsVersion; }
    // Where the contents may differ from those they were at `version` (points, the layer's own
    // coordinates; empty: nowhere). None when that is not known: a change said nothing of its
    // places, or `version` lies too many changes back.
    std::optional<std::vector<Rect>> contentsChangedSince(std::uint64_t version) const;
    // Called after every change of the contents (set by the window server that shows the layer,
    // so a new frame goes out at once instead of at its next look).
    void setContentsHandler(std::function<void()> handler) { mContentsHandler = std::move(handler); }
    bool hasContentsHandler() const { return static_cast<bool>(mContentsHandler); }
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
    void removeAllSublayers();

    // Adds an explicit animation under `key`, replacing (and completing with false) whatever
    // ran under that key.
    void addAnimation(LayerAnimation animation, const std::string& key);
    // Several animations run as one under `key` for `duration` seconds (each part's own duration
    // and completion are not used); `completion` runs once when the group ends or is removed.
    void addAnimationGroup(std::vector<LayerAnimation> parts, double duration, TimingFunction timing,
                           const std::string& key, std::function<void(bool finished)> completion = {});
    // Cross-fades from the contents shown now to whatever the contents are set to next, over
    // `duration` seconds. Add it before changing the contents.
    void addFadeTransition(double duration, TimingFunction timing, const std::string& key);
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    std::vector<std::string> animationKeys() const;
    bool hasAnimation(const std::string& key) const { return mExplicit.count(key) > 0; }
    // True while any animation, implicit or explicit, moves a property.
    bool isAnimating() const;

    // A running fade: the contents it fades from and how far it has come (0...1, eased).
    struct FadeState {
        LayerContents from;
        double progress = 0;
    };
    std::optional<FadeState> fadeState() const;

private:
    struct Part {
        LayerProperty property;
        std::uint64_t identity;
    };
    struct Explicit {
        std::vector<Part> parts;
        std::uint64_t token;
        std::function<void(bool)> completion;
    };
    struct Fade {
        LayerContents from;
        double beginTime = 0;
        double duration = 0;
        TimingFunction timing = TimingFunction::linear;
    };
    void changeContents(LayerContents contents, std::optional<std::vector<Rect>> changed);
    AnimatedValue& valueFor(LayerProperty property);
    void setAnimated(LayerProperty property, AnimatableValue value);
    // Turns one animation into animations of stored values (a frame moves position and bounds).
    std::vector<std::pair<LayerProperty, AnimatedValue::Animation>> expand(const LayerAnimation& animation,
                                                                            double beginTime) const;
    void start(const std::string& key, std::vector<std::pair<LayerProperty, AnimatedValue::Animation>> parts,
               std::function<void(bool)> completion);
    void finishExplicit(const std::string& key, std::uint64_t token, bool finished);
    Point positionFor(const Rect& frame) const;
    Rect frameFor(Point position, const Rect& bounds) const;

    std::shared_ptr<AnimationContext> mContext;
    AnimatedValue mPosition{Point{}};
    AnimatedValue mBounds{Rect{}};
    AnimatedValue mRotation{0.0};
    AnimatedValue mOpacity{1.0};
    AnimatedValue mBackground{Color::clear()};
    Point mAnchor{0.5, 0.5};
    bool mHasBackground = false;
    double mCornerRadius = 0;
    std::optional<BackdropFilter> mBackdropFilter;
    std::optional<LayerGradient> mGradient;
    bool mHidden = false;
    bool mOpaque = false;
    bool mMasksToBounds = false;
    bool mAnimatesByDefault = true;
    LayerContents mContents;
    std::uint64_t mContentsVersion = 0;
    // Where each of the latest changes of the contents fell, oldest first (none: anywhere).
    std::deque<std::optional<std::vector<Rect>>> mContentsChanges;
    std::function<void()> mContentsHandler;
    ContentsGravity mGravity = ContentsGravity::resize;
    double mContentsScale = 1;
    std::string mName;
    std::vector<std::shared_ptr<Layer>> mSublayers;
    std::weak_ptr<Layer> mSuperlayer;
    std::map<std::string, Explicit> mExplicit;
    std::uint64_t mNextToken = 1;
    std::optional<Fade> mFade;
    std::string mFadeKey;
};

} // namespace tessaly::platform
