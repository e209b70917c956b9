#pragma once

#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/UI/Accessibility.hpp"
#include "Platform/UI/Animation.hpp"
#include "Platform/UI/Binding.hpp"
#include "Platform/UI/Environment.hpp"
#include "Platform/UI/Events.hpp"
#include "Platform/UI/LayoutTypes.hpp"
#include "Platform/UI/ShapeStyle.hpp"
#include "Platform/UI/Transition.hpp"
#include "Platform/UI/ViewDescription.hpp"
#include "Platform/UI/ViewNode.hpp"

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessaly::platform {

class AnyView;
class Shape;
class ViewContext;

// A view written as a struct with `AnyView body(ViewContext&) const`.
template <class V>
concept ViewWithBody = requires(const V& view, ViewContext& cx) {
    { view.body(cx) } -> std::convertible_to<AnyView>;
};

// A blurred copy under a view.
struct ShadowOptions {
    ShapeStyle color = Color::black(0.33f);
    double radius = 0; // blur radius, points
    double x = 0, y = 0;
};

struct TaskOptions {
    double delay = 0;          // seconds after the view appears
    double repeatInterval = 0; // 0: runs once
};

// Any view: a light, copyable value describing what to show. Every primitive and every struct
// with a body converts to it; modifiers return a new AnyView wrapping this one.
class AnyView {
public:
    // An empty view: no size, nothing drawn.
    AnyView();
    explicit AnyView(std::shared_ptr<const ViewDescription> description)
        : mDescription(std::move(description)) {}
    template <ViewWithBody V>
    AnyView(V view);

    const std::shared_ptr<const ViewDescription>& description() const { return mDescription; }

    // Layout.
    [[nodiscard]] AnyView padding(Insets insets) const;
    [[nodiscard]] AnyView padding(double all) const { return padding(Insets::all(all)); }
    [[nodiscard]] AnyView padding() const { return padding(16); }
    [[nodiscard]] AnyView frame(FrameOptions options, Align alignment = {}) const;
    [[nodiscard]] AnyView fixedSize(Axes axes = Axes::both) const;
    [[nodiscard]] AnyView layoutPriority(double priority) const;
    [[nodiscard]] AnyView offset(double x, double y) const;
    [[nodiscard]] AnyView background(AnyView view, Align alignment = {}) const;
    [[nodiscard]] AnyView background(ShapeStyle style) const;
    [[nodiscard]] AnyView overlay(AnyView view, Align alignment = {}) const;
    // Where the view's first or last text baseline lies for baseline-aligned stacks, computed from
    // the view's size (for example `size.height + 0.5` for a dot that sits just below the line).
    // Only the baseline guides (VAlign::firstTextBaseline, VAlign::lastTextBaseline) can be set.
    [[nodiscard]] AnyView alignmentGuide(VAlign guide, std::function<double(Size)> value) const;
    // Reads the size the view is given after each layout that changes it.
    [[nodiscard]] AnyView onSizeChange(std::function<void(Size)> action) const;
    // The identity among siblings: state and animations follow it; a new id is a new view.
    [[nodiscard]] AnyView id(std::string identifier) const;

    // Painting.
    [[nodiscard]] AnyView opacity(double opacity) const;
    [[nodiscard]] AnyView shadow(ShadowOptions options) const;
    [[nodiscard]] AnyView blendMode(BlendMode mode) const;
    [[nodiscard]] AnyView blur(double radius) const;
    // A blur that keeps the view opaque to its edges (they take the colour of the nearest pixel
    // instead of fading out).
    [[nodiscard]] AnyView opaqueBlur(double radius) const;
    // 1 leaves the colours as they are, 0 turns them grey, above 1 makes them more vivid.
    [[nodiscard]] AnyView saturation(double amount) const;
    // Adds `amount` (-1...1) to each colour channel.
    [[nodiscard]] AnyView brightness(double amount) const;
    [[nodiscard]] AnyView scaleEffect(double scale, UnitPoint anchor = UnitPoint::center()) const;
    [[nodiscard]] AnyView scaleEffect(double x, double y, UnitPoint anchor) const;
    [[nodiscard]] AnyView rotationEffect(double degrees, UnitPoint anchor = UnitPoint::center()) const;
    // Moves what the view draws (not its layout) by a transform made from animatable numbers and
    // the view's size; the numbers glide when they change inside an animation.
    [[nodiscard]] AnyView geometryEffect(
        std::vector<double> data, std::function<AffineTransform(const std::vector<double>&, Size)> transform) const;
    [[nodiscard]] AnyView clipShape(const Shape& shape) const;
    [[nodiscard]] AnyView clipped() const;
    // Where the pointer hits the view, apart from what it draws.
    [[nodiscard]] AnyView contentShape(const Shape& shape) const;
    [[nodiscard]] AnyView allowsHitTesting(bool enabled) const;
    [[nodiscard]] AnyView hidden() const { return opacity(0).allowsHitTesting(false).accessibilityHidden(true); }

    // Text and colours, for everything below.
    [[nodiscard]] AnyView font(Font font) const;
    [[nodiscard]] AnyView foreground(ShapeStyle style) const;
    [[nodiscard]] AnyView tracking(double tracking) const;
    [[nodiscard]] AnyView textCase(TextCase textCase) const;
    [[nodiscard]] AnyView lineLimit(int lines) const;
    [[nodiscard]] AnyView minimumScaleFactor(double factor) const;
    [[nodiscard]] AnyView multilineTextAlignment(TextAlignment alignment) const;
    // Extra room between the lines of wrapped text, points.
    [[nodiscard]] AnyView lineSpacing(double spacing) const;
    [[nodiscard]] AnyView monospacedDigit() const;
    [[nodiscard]] AnyView environment(std::function<void(Environment&)> change) const;
    [[nodiscard]] AnyView disabled(bool disabled) const;
    [[nodiscard]] AnyView controlSize(ControlSize size) const;
    [[nodiscard]] AnyView scrollIndicators(ScrollIndicators visibility) const;

    // Input.
    [[nodiscard]] AnyView onTap(std::function<void()> action, int count = 1) const;
    [[nodiscard]] AnyView onDrag(DragOptions options, std::function<void(const DragValue&)> changed,
                                 std::function<void(const DragValue&)> ended = {}) const;
    [[nodiscard]] AnyView onHover(std::function<void(bool)> action) const;
    [[nodiscard]] AnyView onContinuousHover(std::function<void(const HoverPhase&)> action) const;
    // The handler returns true when it used the event (else it goes to the enclosing views).
    [[nodiscard]] AnyView onScroll(std::function<bool(const ScrollEvent&)> action) const;
    [[nodiscard]] AnyView onKey(std::function<bool(const KeyPress&)> action) const;
    // Takes keyboard focus on a click or Tab; `focused` follows it both ways.
    [[nodiscard]] AnyView focusable(std::optional<Binding<bool>> focused = std::nullopt) const;
    // Runs the view's action (a button's, else its tap) when the key is typed anywhere in the
    // window: a character ("," ...) or a special key, with exactly `modifiers` held.
    [[nodiscard]] AnyView keyboardShortcut(std::string character, Mods modifiers = kPrimaryMod) const;
    [[nodiscard]] AnyView keyboardShortcut(SpecialKey key, Mods modifiers = Mods::none) const;
    [[nodiscard]] AnyView defaultAction() const { return keyboardShortcut(SpecialKey::returnKey); }
    [[nodiscard]] AnyView cancelAction() const { return keyboardShortcut(SpecialKey::escape); }
    [[nodiscard]] AnyView contextMenu(std::vector<ContextMenuItem> items) const;
    // While `isPresented` is true, `content` floats in a panel next to the view (below it for
    // Edge::bottom). A click outside it or Escape sets `isPresented` back to false.
    [[nodiscard]] AnyView popover(Binding<bool> isPresented, std::function<AnyView()> content,
                                  Edge edge = Edge::bottom) const;
    // A tooltip (and the accessibility hint when none is set).
    [[nodiscard]] AnyView help(std::string text) const;
    // A middle-button press on the view (where X11 applications paste the primary selection).
    [[nodiscard]] AnyView onMiddleClick(std::function<void(Point)> action) const;
    // The pointer's shape while it is over the view (a text beam over a field).
    [[nodiscard]] AnyView pointerStyle(Cursor cursor) const;
    // Makes the view a drag source of plain text: a press that moves a few points drags
    // `payload()` to the host's text drop targets, with `preview` following the pointer.
    [[nodiscard]] AnyView draggable(std::function<std::string()> payload, AnyView preview) const;
    // Accepts dropped plain text; `targeted` follows whether a text drag is over the view.
    [[nodiscard]] AnyView onDropText(std::function<bool(const std::string&, Point)> perform,
                                     std::function<void(bool)> targeted = {}) const;

    // Life cycle.
    [[nodiscard]] AnyView onAppear(std::function<void()> action) const;
    [[nodiscard]] AnyView onDisappear(std::function<void()> action) const;
    // Calls `action(old, new)` when `value` differs from the one of the previous build.
    template <std::equality_comparable T>
    [[nodiscard]] AnyView onChange(T value, std::function<void(const T&, const T&)> action) const;
    // Delivers the notifications named `name` of `center` while the view is in the tree.
    [[nodiscard]] AnyView onReceive(NotificationCenter& center, std::string name,
                                    std::function<void(const Notification&)> action) const;
    // Runs `action` on the main loop after the view appears (repeating when asked), until it
    // disappears. Never started off screen.
    [[nodiscard]] AnyView task(TaskOptions options, std::function<void()> action) const;

    // Animation.
    [[nodiscard]] AnyView transition(Transition transition) const;
    // Animates the changes of this subtree with `animation` whenever `value` changes.
    template <std::equality_comparable T>
    [[nodiscard]] AnyView animation(std::optional<Animation> animation, T value) const;

    // Accessibility.
    [[nodiscard]] AnyView accessibilityLabel(std::string label) const;
    [[nodiscard]] AnyView accessibilityValue(std::string value) const;
    [[nodiscard]] AnyView accessibilityHint(std::string hint) const;
    [[nodiscard]] AnyView accessibilityIdentifier(std::string identifier) const;
    [[nodiscard]] AnyView accessibilityAddTraits(AccessibilityTraits traits) const;
    [[nodiscard]] AnyView accessibilityHeader() const { return accessibilityAddTraits(AccessibilityTraits::header); }
    [[nodiscard]] AnyView accessibilityHidden(bool hidden = true) const;
    [[nodiscard]] AnyView accessibilityElement(AccessibilityGrouping grouping) const;
    [[nodiscard]] AnyView accessibilityAction(std::function<void()> activate) const;
    [[nodiscard]] AnyView accessibilityAdjustableAction(std::function<void(AdjustmentDirection)> adjust) const;

    // A modifier of our own: `apply` sets attributes of the node before its content builds.
    [[nodiscard]] AnyView modifyingNode(std::function<void(ViewNode&)> apply) const;

private:
    [[nodiscard]] AnyView onChangeErased(std::type_index tag, std::function<bool(ViewNode&)> changed) const;
    [[nodiscard]] AnyView animationErased(std::type_index tag, std::optional<Animation> animation,
                                          std::function<bool(ViewNode&)> changed) const;
    std::shared_ptr<const ViewDescription> mDescription;
};

// A view that shows nothing and takes no room.
AnyView EmptyView();
// Several views spliced into the enclosing container.
AnyView Group(std::vector<AnyView> views);
// One view per item, each identified by `key(item)`, spliced into the enclosing container.
template <class Item, class Key, class Make>
AnyView ForEach(const std::vector<Item>& items, Key key, Make make) {
    std::vector<AnyView> views;
    views.reserve(items.size());
    for (const auto& item : items) views.push_back(AnyView(make(item)).id(key(item)));
    return Group(std::move(views));
}

// Makes a view struct's body with a fresh context, for the template constructor below.
void buildBody(ViewNode& node, const std::function<AnyView(ViewContext&)>& body);

template <class V>
class CompositeDescription final : public ViewDescription {
public:
    explicit CompositeDescription(V view) : mView(std::move(view)) {}
    bool sameAs(const ViewDescription& previous) const override {
        if constexpr (std::equality_comparable<V>) {
            return static_cast<const CompositeDescription&>(previous).mView == mView;
        } else {
            return false;
        }
    }
    void build(ViewNode& node) const override {
        buildBody(node, [this](ViewContext& cx) { return AnyView(mView.body(cx)); });
    }

private:
    V mView;
};

template <ViewWithBody V>
AnyView::AnyView(V view) : mDescription(std::make_shared<CompositeDescription<V>>(std::move(view))) {}

// Keeps a value across builds at the node, for onChange and animation(_, value).
template <class T>
struct RememberedValue {
    std::optional<T> value;
};
// Kinds of the two modifiers that remember a T, kept apart so neither takes over the other's node.
template <class T>
struct OnChangeKind {};
template <class T>
struct AnimationValueKind {};

template <std::equality_comparable T>
AnyView AnyView::onChange(T value, std::function<void(const T&, const T&)> action) const {
    return onChangeErased(typeid(OnChangeKind<T>), [value, action](ViewNode& node) {
        auto& remembered = node.data<RememberedValue<T>>();
        const std::optional<T> old = remembered.value;
        remembered.value = value;
        if (old && !(*old == value)) action(*old, value);
        return old && !(*old == value);
    });
}

template <std::equality_comparable T>
AnyView AnyView::animation(std::optional<Animation> animation, T value) const {
    return animationErased(typeid(AnimationValueKind<T>), animation, [value](ViewNode& node) {
        auto& remembered = node.data<RememberedValue<T>>();
        const bool changed = remembered.value && !(*remembered.value == value);
        remembered.value = value;
        return changed;
    });
}

} // namespace tessaly::platform
