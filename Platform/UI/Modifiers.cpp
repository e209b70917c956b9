/*
 * Turns each modifier call on a view into a new description wrapped around it, leaving the view it
 * was called on unchanged. When a node is built, a modifier usually changes the node first and
 * reconciles its content afterwards, so the content is built under what its wrappers have set.
 * Layout wrappers then answer a proposal with a size and turn the final size into rects for their
 * children, while painting wrappers bracket the children's records between a push and a pop.
 * Attribute and environment changes fold into one node where that keeps their meaning, which
 * relies on changes being stored and run outermost first.
 */
#include "Platform/UI/AnyView.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Verify.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "Platform/UI/ViewNode.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaly::platform {

namespace {

// The result is negative when the content is larger than the space, so it overhangs: a width of
// 140 centred in 100 starts at -20 and sticks out by 20 on both sides, while with trailing it
// starts at -40.
double alignOffset(HAlign alignment, double space, double size) {
    switch (alignment) {
    case HAlign::leading: return 0;
    case HAlign::center: return (space - size) / 2;
    case HAlign::trailing: return space - size;
    }
    // No case is left open for a known alignment; this return covers a value outside the
    // enumerators, for which running off the end would be undefined.
    return 0;
}

double alignOffset(VAlign alignment, double space, double size) {
    switch (alignment) {
    case VAlign::top:
    // One rect placed in a space has no neighbour whose baseline it could meet, so the first
    // baseline counts as the top here and the last baseline as the bottom.
    case VAlign::firstTextBaseline: return 0;
    case VAlign::bottom:
    case VAlign::lastTextBaseline: return space - size;
    case VAlign::center: return (space - size) / 2;
    }
    return 0;
}

// The size is kept as it is and only the origin is worked out: 20 by 10 centred in 100 by 50 gives
// the rect at (40, 20).
Rect aligned(Align alignment, Size space, Size size) {
    return {alignOffset(alignment.horizontal, space.width, size.width),
            alignOffset(alignment.vertical, space.height, size.height), size.width, size.height};
}

// Draws the node's children inside `push`. A layer is clipped to what its content covers (and
// its shadow or blur reaches), so compositing it costs its own size, not the window's.
void drawGroup(ViewNode& node, DrawContext& context, PushRecord push) {
    auto& records = context.list.records;
    // An index is kept and not a reference to the push, because the children append to this same
    // list and growing it may move the records.
    const std::size_t at = records.size();
    context.list.add(std::move(push));
    node.drawChildren(context);
    // Looked up again now that the children have drawn. It relies on the add above having put the
    // push at `at`; with another kind of record there, std::get would throw.
    auto& opened = std::get<PushRecord>(records[at]);
    if (opened.layer) {
        // Counts from the record after the push, so that the bounds are those of what the children
        // drew.
        const auto covered = context.list.bounds(at + 1);
        if (!covered) {
            // Cutting the list back to `at` takes the push away as well, which is why this path
            // leaves without adding a pop.
            records.resize(at); // nothing drawn: no layer either
            return;
        }
        // How far the result may spread beyond the content: one and a half times the blur. Between
        // the layer's blur and its shadow the larger reach counts, not their sum: a blur of 4
        // gives 6, a shadow of blur 8 moved by (0, 4) gives 12 + 4 = 16, so 16 is used.
        double grow = opened.layer->blur * 1.5;
        if (opened.layer->shadow)
            grow = std::max(grow, opened.layer->shadow->blur * 1.5 + std::max(std::abs(opened.layer->shadow->offset.x),
                                                                               std::abs(opened.layer->shadow->offset.y)));
        // Rounded outwards to whole units. The spare unit on each side makes up for flooring the
        // origin: content from 10.5 that is 20 wide, with a reach of 6, gives a box from 3 that is
        // 34 wide. It ends at 37, beyond the 36.5 that is needed.
        const Rect box{std::floor(covered->x - grow - 1), std::floor(covered->y - grow - 1),
                       std::ceil(covered->width + 2 * grow + 2), std::ceil(covered->height + 2 * grow + 2)};
        // The clip can be filled in only after the children have drawn, when their extent is
        // known. It replaces a clip the push came with, so a caller that wants both a layer and
        // its own clip needs two pushes.
        opened.clip = Path::rect(box);
    }
    context.list.add(PopRecord{});
}

// A view wrapped around one other: sizes and places as its content unless it says otherwise.
class ModifierDescription : public ViewDescription {
public:
    explicit ModifierDescription(AnyView content) : mContent(std::move(content)) {}

    void build(ViewNode& node) const override {
        apply(node);
        node.reconcile({mContent});
    }
    Size sizeThatFits(ViewNode& node, ProposedSize p) const override {
        // Content that is an empty group may leave the node without a child. Such a modifier takes
        // no room, and the base class is not asked to measure a child that is not there.
        return node.childCount() == 0 ? Size{} : ViewDescription::sizeThatFits(node, p);
    }
    std::vector<Rect> arrange(ViewNode& node, Size size) const override {
        // One rect for each child, so the result is empty when there is no content. The child
        // fills the modifier, with its origin in the modifier's own coordinates.
        return std::vector<Rect>(node.childCount(), Rect{0, 0, size.width, size.height});
    }

protected:
    // Does nothing by default, so wrappers that affect layout alone need not override it. An
    // override runs before the content is reconciled and on each build, so it should give the same
    // outcome when repeated.
    virtual void apply(ViewNode&) const {}
    AnyView mContent;
};

// What an attribute modifier sets on its node. Modifiers that set different ones of these may
// share one node (AttributeModifier::around): each is read from the node nearest the view that
// the pointer or assistive technology reaches, whichever node of a chain of modifiers set it.
namespace Sets {
// Each property has a bit of its own, so two modifiers clash exactly when the AND of their masks
// is not zero: label | value is 3, and 3 & hint is 0, so a hint may join them.
constexpr unsigned label = 1, value = 2, hint = 4, identifier = 8, traits = 16, activate = 32, adjust = 64;
// Hiding or grouping decides what the properties above apply to: alone among them.
constexpr unsigned accessibility = label | value | hint | identifier | traits | activate | adjust;
constexpr unsigned help = 128 | hint; // sets the hint too, where none is set
constexpr unsigned appear = 512, disappear = 1024;
// Either kind of hover. Not with a disappear hook: a hovered view that goes is told the pointer
// left it, and the hooks of one node run in another order than those of a chain.
constexpr unsigned hover = 256 | disappear;
// Anything: a node of its own.
constexpr unsigned alone = ~0u;
} // namespace Sets

// Sets attributes of the node (handlers, environment, accessibility) before its content builds.
// A chain of them that set different attributes (`.help`, `.accessibilityLabel`, `.onAppear`,
// ...) is one node that makes each change: a tile's button with its label, value, help and
// hover costs one node, not four.
class AttributeModifier final : public ModifierDescription {
public:
    using Change = std::function<void(ViewNode&)>;
    // `tag` becomes the kind of the description. The default marks a modifier that others may fold
    // into; with a tag of its own it keeps a separate node, since around() compares the tag before
    // it folds.
    AttributeModifier(AnyView content, std::vector<std::shared_ptr<const Change>> changes, unsigned sets,
                      std::type_index tag = typeid(AttributeModifier))
        : ModifierDescription(std::move(content)), mChanges(std::move(changes)), mSets(sets), mTag(tag) {}
    std::type_index kind() const override { return mTag; }

    // `content` with `change` (setting `sets`) made around it: folded into the content's own
    // changes when it is such a modifier and sets none of them.
    static AnyView around(const AnyView& content, Change change, unsigned sets) {
        // Shared so that folding copies pointers and not closures. The inner modifier may be in
        // use by other views, so its list is copied and left as it was.
        auto made = std::make_shared<const Change>(std::move(change));
        const auto* inner = dynamic_cast<const AttributeModifier*>(content.description().get());
        // Label (1) around a modifier that sets value (2) folds, as 2 & 1 is 0, and the new mask
        // is 3. A second label around that finds 3 & 1 set and gets its own node. A modifier
        // marked alone has all bits set, so it refuses others by the same test.
        if (inner && sets != Sets::alone && inner->mTag == typeid(AttributeModifier) && (inner->mSets & sets) == 0) {
            std::vector<std::shared_ptr<const Change>> changes;
            changes.reserve(inner->mChanges.size() + 1);
            // The new change goes ahead of the inner ones, the order in which separate nodes would
            // have made them from the outside in.
            changes.push_back(std::move(made));
            changes.insert(changes.end(), inner->mChanges.begin(), inner->mChanges.end());
            // Wraps the inner modifier's content and not `content` itself; otherwise the inner
            // changes would be made twice, once here and once in a node below.
            return AnyView(std::make_shared<AttributeModifier>(inner->mContent, std::move(changes), inner->mSets | sets));
        }
        return AnyView(std::make_shared<AttributeModifier>(content, std::vector{std::move(made)}, sets));
    }

protected:
    void apply(ViewNode& node) const override {
        for (const auto& change : mChanges) (*change)(node);
    }

private:
    std::vector<std::shared_ptr<const Change>> mChanges; // the outermost first
    // The union of the bits of all changes in mChanges. A bit missing here would let a second
    // change of the same attribute fold into this node, where the two would overwrite each other.
    unsigned mSets;
    std::type_index mTag;
};

// Changes of the environment alone (.font, .foreground, .lineLimit, ...). A chain of them is one
// node that makes each change in turn, the outermost first, as the chain's nodes would one below
// the other: what the content sees is the same, and a styled text costs one node, not four.
class EnvironmentModifier final : public ModifierDescription {
public:
    using Change = std::function<void(Environment&)>;
    EnvironmentModifier(AnyView content, std::vector<std::shared_ptr<const Change>> changes)
        : ModifierDescription(std::move(content)), mChanges(std::move(changes)) {}

    // `content` with `change` made around it: folded into the content's own changes when it is
    // such a modifier.
    static AnyView around(const AnyView& content, Change change) {
        auto made = std::make_shared<const Change>(std::move(change));
        // No mask is needed, unlike for attributes: where two changes set the same field the inner
        // one runs last and wins, as it would from a node further down. With
        // `text.font(a).font(b)`, b is set first and then a, so the text shows in a.
        if (const auto* inner = dynamic_cast<const EnvironmentModifier*>(content.description().get())) {
            std::vector<std::shared_ptr<const Change>> changes;
            changes.reserve(inner->mChanges.size() + 1);
            changes.push_back(std::move(made));
            changes.insert(changes.end(), inner->mChanges.begin(), inner->mChanges.end());
            // As with attributes, the inner modifier's own content is wrapped, so that none of its
            // changes is made a second time.
            return AnyView(std::make_shared<EnvironmentModifier>(inner->mContent, std::move(changes)));
        }
        return AnyView(std::make_shared<EnvironmentModifier>(content, std::vector{std::move(made)}));
    }

protected:
    void apply(ViewNode& node) const override {
        for (const auto& change : mChanges) (*change)(node.environment);
    }

private:
    std::vector<std::shared_ptr<const Change>> mChanges; // the outermost first
};

// A plain list of views. isGroup and groupChildren let a parent take the children in place of the
// group; where the group does get a node, it builds them as that node's children and draws nothing
// itself.
class GroupDescription final : public ViewDescription {
public:
    explicit GroupDescription(std::vector<AnyView> children) : mChildren(std::move(children)) {}
    bool isGroup() const override { return true; }
    bool drawsContent() const override { return false; }
    std::vector<AnyView> groupChildren() const override { return mChildren; }
    void build(ViewNode& node) const override { node.reconcile(mChildren); }
    Size sizeThatFits(ViewNode& node, ProposedSize p) const override {
        return node.childCount() == 0 ? Size{} : ViewDescription::sizeThatFits(node, p);
    }

private:
    std::vector<AnyView> mChildren;
};

// Gives a view an identity chosen by the caller. The id is needed in two places: explicitKeyOf
// reads it from the description, before a node is at hand, and apply writes it on the node once
// there is one.
class IdDescription final : public ModifierDescription {
public:
    IdDescription(AnyView content, std::string id) : ModifierDescription(std::move(content)), mId(std::move(id)) {}
    const std::string& id() const { return mId; }

protected:
    void apply(ViewNode& node) const override { node.explicitId = mId; }

private:
    std::string mId;
};

class PaddingDescription final : public ModifierDescription {
public:
    PaddingDescription(AnyView content, Insets insets) : ModifierDescription(std::move(content)), mInsets(insets) {}

    Size sizeThatFits(ViewNode& node, ProposedSize p) const override {
        const double dx = mInsets.leading + mInsets.trailing, dy = mInsets.top + mInsets.bottom;
        // Padding around nothing still takes its own room: insets of 10 on each side give 20 by
        // 20.
        if (node.childCount() == 0) return {dx, dy};
        ProposedSize inner = p;
        // The content is offered what the insets leave, but not less than zero: an offer of 15
        // with 20 of insets becomes 0. An axis without an offer stays without one. The insets are
        // added back to whatever the content answers, so the result can exceed the offer.
        if (inner.width) inner.width = std::max(0.0, *inner.width - dx);
        if (inner.height) inner.height = std::max(0.0, *inner.height - dy);
        const Size size = node.child(0).measure(inner);
        return {size.width + dx, size.height + dy};
    }

    std::vector<Rect> arrange(ViewNode& node, Size size) const override {
        if (node.childCount() == 0) return {};
        // The final size may be smaller than the insets, so the inner size stops at zero here too,
        // and the measuring below is not given a negative proposal.
        const Size inner{std::max(0.0, size.width - mInsets.leading - mInsets.trailing),
                         std::max(0.0, size.height - mInsets.top - mInsets.bottom)};
        const Size child = node.child(0).measure(ProposedSize::of(inner));
        // Content that does not fill the inner area is centred in it. With a width of 100, insets
        // of 10 leading and 20 trailing and content of 50, the inner width is 70 and the content
        // starts at 10 + (70 - 50) / 2 = 20.
        return {{mInsets.leading + (inner.width - child.width) / 2, mInsets.top + (inner.height - child.height) / 2,
                 child.width, child.height}};
    }

private:
    Insets mInsets;
};

// Gives the content a fixed or bounded size. For each axis proposalFor decides what the content is
// offered and resultFor what size the frame reports; the two clamp the offer in the same way, so a
// change to one belongs in the other as well.
class FrameDescription final : public ModifierDescription {
public:
    FrameDescription(AnyView content, FrameOptions options, Align alignment)
        : ModifierDescription(std::move(content)), mOptions(options), mAlignment(alignment) {}

    Size sizeThatFits(ViewNode& node, ProposedSize p) const override { return compute(node, p).size; }

    std::vector<Rect> arrange(ViewNode& node, Size size) const override {
        if (node.childCount() == 0) return {};
        // The content is measured again from the size the frame was really given, which may differ
        // from the offer it was sized with. Content larger than the frame is not shrunk: it is
        // aligned and hangs over the edge.
        const ProposedSize inner = childProposal(ProposedSize::of(size));
        return {aligned(mAlignment, size, node.child(0).measure(inner))};
    }

private:
    struct Answer {
        Size size;
    };

    // One axis of the options, so that the same rules serve width and height. An ideal size alone
    // does not make an axis flexible; it takes a minimum or a maximum.
    struct AxisOptions {
        std::optional<double> fixed, minimum, ideal, maximum;
        bool flexible() const { return minimum || maximum; }
    };

    AxisOptions axis(Axis a) const {
        if (a == Axis::horizontal) return {mOptions.width, mOptions.minWidth, mOptions.idealWidth, mOptions.maxWidth};
        return {mOptions.height, mOptions.minHeight, mOptions.idealHeight, mOptions.maxHeight};
    }

    // What the content is offered on one axis. A fixed size wins over everything; otherwise the
    // offer, or the ideal size where there is none, is held within the bounds. With a minimum of
    // 100 and a maximum of 300, an offer of 50 becomes 100 and one of 500 becomes 300. The maximum
    // is applied last, so it wins if the bounds cross.
    static std::optional<double> proposalFor(const AxisOptions& o, std::optional<double> offered) {
        if (o.fixed) return o.fixed;
        std::optional<double> p = offered ? offered : o.ideal;
        if (p && o.minimum) p = std::max(*p, *o.minimum);
        if (p && o.maximum) p = std::min(*p, *o.maximum);
        return p;
    }

    ProposedSize childProposal(ProposedSize p) const {
        return {proposalFor(axis(Axis::horizontal), p.width), proposalFor(axis(Axis::vertical), p.height)};
    }

    // The size the frame reports on one axis, given the offer and the size the content answered
    // with. Without bounds the frame hugs its content, save that an ideal size takes over when
    // nothing is offered.
    static double resultFor(const AxisOptions& o, std::optional<double> offered, double child) {
        if (o.fixed) return *o.fixed;
        if (!o.flexible()) return (!offered && o.ideal) ? *o.ideal : child;
        std::optional<double> p = offered ? offered : o.ideal;
        if (p && o.minimum) p = std::max(*p, *o.minimum);
        if (p && o.maximum) p = std::min(*p, *o.maximum);
        double result = child;
        // A minimum lets the frame shrink below its content, down to the offer: with a minimum of
        // 100 and an offer of 300, content of 400 gives 300 and content of 40 gives 100. With no
        // offer and no ideal size, the content is merely raised to the minimum.
        if (o.minimum) result = std::max(*o.minimum, p ? std::min(result, *p) : result);
        // A maximum lets the frame grow beyond its content, up to the offer. With bounds of 100
        // and 300, an offer of 250 and content of 80, the line above gives 100 and this one 250.
        // An infinite maximum thus fills whatever finite size is offered.
        if (o.maximum) result = std::min(*o.maximum, p ? std::max(result, *p) : result);
        return result;
    }

    Answer compute(ViewNode& node, ProposedSize p) const {
        // Missing content counts as zero by zero, and the frame rules still apply to it, so an
        // empty view in a fixed frame takes up the frame's size.
        const Size child = node.childCount() ? node.child(0).measure(childProposal(p)) : Size{};
        return {{resultFor(axis(Axis::horizontal), p.width, child.width),
                 resultFor(axis(Axis::vertical), p.height, child.height)}};
    }

    FrameOptions mOptions;
    Align mAlignment;
};

// Lets the content take the size it wants on the chosen axes, whatever the parent offers there. It
// may come out larger than the room it is given, and is then centred over it.
class FixedSizeDescription final : public ModifierDescription {
public:
    FixedSizeDescription(AnyView content, Axes axes) : ModifierDescription(std::move(content)), mAxes(axes) {}

    Size sizeThatFits(ViewNode& node, ProposedSize p) const override {
        return node.childCount() ? node.child(0).measure(inner(p)) : Size{};
    }
    std::vector<Rect> arrange(ViewNode& node, Size size) const override {
        if (node.childCount() == 0) return {};
        return {aligned(Align::center(), size, node.child(0).measure(inner(ProposedSize::of(size))))};
    }

private:
    // Clears the offer on the chosen axes. Sizing and arranging both go through here, so the
    // content is asked the same question on those axes each time; offering it the final size in
    // arrange could make it answer with another size.
    ProposedSize inner(ProposedSize p) const {
        if (contains(mAxes, Axis::horizontal)) p.width.reset();
        if (contains(mAxes, Axis::vertical)) p.height.reset();
        return p;
    }
    Axes mAxes;
};

class OffsetDescription final : public ModifierDescription {
public:
    OffsetDescription(AnyView content, double x, double y) : ModifierDescription(std::move(content)), mX(x), mY(y) {}
    // Only the child's rect moves. The size reported to the parent is still the content's own, so
    // the neighbours stay where they are and the moved content may overlap them.
    std::vector<Rect> arrange(ViewNode& node, Size size) const override {
        return std::vector<Rect>(node.childCount(), Rect{mX, mY, size.width, size.height});
    }
    // An offset moves what is drawn, not the layout: the baselines stay where they were.
    std::optional<double> baseline(ViewNode& node, Size size, BaselineKind kind) const override {
        return node.childCount() ? node.child(0).baseline(size, kind) : std::nullopt;
    }

private:
    double mX, mY;
};

// Places a baseline of the content where a function of its size says.
class AlignmentGuideDescription final : public ModifierDescription {
public:
    AlignmentGuideDescription(AnyView content, BaselineKind kind, std::function<double(Size)> value)
        : ModifierDescription(std::move(content)), mKind(kind), mValue(std::move(value)) {}
    // Replaces one kind of baseline and leaves the other to the content. The function is called at
    // each query with the size at hand, and an empty one would throw there.
    std::optional<double> baseline(ViewNode& node, Size size, BaselineKind kind) const override {
        if (kind == mKind) return mValue(size);
        return ModifierDescription::baseline(node, size, kind);
    }

private:
    BaselineKind mKind;
    std::function<double(Size)> mValue;
};

// Content and a secondary view drawn behind (background) or in front of it (overlay), sized by
// the content.
class LayeredDescription final : public ViewDescription {
public:
    LayeredDescription(AnyView content, AnyView secondary, Align alignment, bool behind)
        : mContent(std::move(content)), mSecondary(std::move(secondary)), mAlignment(alignment), mBehind(behind) {}

    void build(ViewNode& node) const override {
        // Keyed explicitly so a flattened empty secondary does not shift the content's identity.
        node.reconcile({mBehind ? mSecondary.id("layer.secondary") : mContent.id("layer.content"),
                        mBehind ? mContent.id("layer.content") : mSecondary.id("layer.secondary")});
    }

    Size sizeThatFits(ViewNode& node, ProposedSize p) const override {
        // The secondary view has no say in the size: a background larger than its content does not
        // widen it. Without content the result is zero, even where there is a secondary view.
        ViewNode* content = primary(node);
        return content ? content->measure(p) : Size{};
    }

    std::vector<Rect> arrange(ViewNode& node, Size size) const override {
        std::vector<Rect> rects;
        // The rects must follow the order of the children, and `behind` swaps that order while an
        // empty side may be absent, so the content is told apart by its key and not by its
        // position.
        for (auto& child : node.children()) {
            if (child.get() == primary(node)) {
                rects.push_back({0, 0, size.width, size.height});
            } else {
                // The secondary view is offered the content's size but keeps the size it answers
                // with: a badge of 20 by 20 on content of 100 by 100, aligned to the trailing
                // bottom corner, lands at (80, 80).
                rects.push_back(aligned(mAlignment, size, child->measure(ProposedSize::of(size))));
            }
        }
        return rects;
    }

    std::optional<double> baseline(ViewNode& node, Size size, BaselineKind kind) const override {
        ViewNode* content = primary(node);
        return content ? content->baseline(size, kind) : std::nullopt;
    }

private:
    // Finds the content's node by the id given in build, which a node's key carries behind a `=`.
    // The two strings must be changed together; if they differ, the view measures as zero and
    // loses its baselines.
    ViewNode* primary(ViewNode& node) const {
        for (auto& child : node.children())
            if (child->key() == "=layer.content") return child.get();
        return nullptr;
    }

    AnyView mContent, mSecondary;
    Align mAlignment;
    bool mBehind;
};

// Drawing effects: opacity, blur, blend mode, shadow, scale and rotation. The numbers animate.
class EffectDescription final : public ModifierDescription {
public:
    // The defaults leave the drawing as it is, so each modifier fills in the field it is about and
    // the rest costs nothing: with all of them at their defaults, draw adds no group.
    struct Effect {
        double opacity = 1;
        double blur = 0;
        double scaleX = 1, scaleY = 1;
        double rotation = 0; // degrees
        UnitPoint anchor = UnitPoint::center();
        std::optional<BlendMode> blendMode = std::nullopt;
        std::optional<ShadowOptions> shadow = std::nullopt;
    };

    EffectDescription(AnyView content, Effect effect) : ModifierDescription(std::move(content)), mEffect(effect) {}

protected:
    void apply(ViewNode& node) const override {
        // The order of this list is a contract: childTransform and draw read the values back by
        // index, opacity at 0, blur at 1, the scales at 2 and 3 and the rotation at 4. The anchor,
        // blend mode and shadow are not in it, so they change at once.
        node.animate({mEffect.opacity, mEffect.blur, mEffect.scaleX, mEffect.scaleY, mEffect.rotation});
    }

public:
    std::optional<AffineTransform> childTransform(const ViewNode& node, const Rect& bounds, double now) const override {
        const auto v = node.animatedValue(0, now);
        const double sx = v[2], sy = v[3], rotation = v[4];
        // No transform at all for the neutral values, so that draw can skip the group. During an
        // animation the values in between are compared, not the ones it is heading for.
        if (sx == 1 && sy == 1 && rotation == 0) return std::nullopt;
        const Point anchor = mEffect.anchor.in(bounds);
        // The anchor is moved to the origin, the content scaled and then turned there, and the
        // anchor moved back, so the anchor itself stays put. Scaling by 2 around (50, 50) takes
        // the point (60, 50) to (10, 0), then (20, 0), then (70, 50).
        return AffineTransform::translation(-anchor.x, -anchor.y)
            .concatenated(AffineTransform::scaling(sx, sy))
            .concatenated(AffineTransform::rotation(rotation * std::numbers::pi / 180))
            .concatenated(AffineTransform::translation(anchor.x, anchor.y));
    }

    void draw(ViewNode& node, DrawContext& context) const override {
        const auto v = node.animatedValue(0, context.now);
        const double opacity = v[0], blur = v[1];
        // Nothing in this class holds the opacity between 0 and 1. At zero or less the children
        // are not drawn at all; above 1 it is capped when the layer is set up below.
        if (opacity <= 0) return;
        PushRecord push;
        push.transform = childTransform(node, context.bounds, context.now);
        // A layer has to be composited on its own, so one is asked for only when an effect needs
        // the content flattened first. Scale and rotation alone get by with a transform.
        if (opacity < 1 || blur > 0 || mEffect.blendMode || mEffect.shadow) {
            LayerOptions layer;
            layer.opacity = std::min(1.0, opacity);
            layer.blur = blur;
            if (mEffect.blendMode) layer.blendMode = *mEffect.blendMode;
            // The shadow's colour is resolved at drawing time against the node's environment, so
            // it follows the appearance in force there and need not be fixed when the modifier is
            // made.
            if (mEffect.shadow)
                layer.shadow = Shadow{{mEffect.shadow->x, mEffect.shadow->y},
                                      mEffect.shadow->radius,
                                      mEffect.shadow->color.resolveColor(node.environment)};
            push.layer = layer;
        }
        const bool grouped = push.transform || push.layer;
        // With neither a transform nor a layer, the children draw straight into the list, without
        // a push and pop around them.
        if (!grouped) {
            node.drawChildren(context);
            return;
        }
        drawGroup(node, context, std::move(push));
    }

private:
    Effect mEffect;
};

// Draws the content through a transform computed from animated numbers. While the numbers change,
// the maker is called with the values of the moment, so it should accept whatever lies between two
// sets of data.
class GeometryEffectDescription final : public ModifierDescription {
public:
    using Maker = std::function<AffineTransform(const std::vector<double>&, Size)>;
    GeometryEffectDescription(AnyView content, std::vector<double> data, Maker maker)
        : ModifierDescription(std::move(content)), mData(std::move(data)), mMaker(std::move(maker)) {}

protected:
    void apply(ViewNode& node) const override { node.animate(mData); }

public:
    std::optional<AffineTransform> childTransform(const ViewNode& node, const Rect& b, double now) const override {
        // The maker works in coordinates whose origin is the view's top left corner: the bounds
        // are moved to the origin, the maker's transform is applied, and they are moved back. A
        // maker therefore needs to know the view's size but not its place.
        return AffineTransform::translation(-b.x, -b.y)
            .concatenated(mMaker(node.animatedValue(0, now), b.size()))
            .concatenated(AffineTransform::translation(b.x, b.y));
    }

    void draw(ViewNode& node, DrawContext& context) const override {
        drawGroup(node, context, PushRecord{.transform = childTransform(node, context.bounds, context.now)});
    }

private:
    std::vector<double> mData;
    Maker mMaker;
};

class FilterDescription final : public ModifierDescription {
public:
    FilterDescription(AnyView content, PixelFilter filter) : ModifierDescription(std::move(content)), mFilter(filter) {}

protected:
    void apply(ViewNode& node) const override {
        // Draw rebuilds the filter from these three values by position, so the order here must
        // match the order of the fields there.
        node.animate({mFilter.saturation, mFilter.brightness, mFilter.opaqueBlur});
    }

public:
    void draw(ViewNode& node, DrawContext& context) const override {
        const auto v = node.animatedValue(0, context.now);
        // This push has a filter but no layer, so drawGroup does not crop it to the content and
        // keeps the push and pop even if the children draw nothing.
        drawGroup(node, context, PushRecord{.filter = PixelFilter{v[0], v[1], v[2]}});
    }

private:
    PixelFilter mFilter;
};

class ClipDescription final : public ModifierDescription {
public:
    ClipDescription(AnyView content, Shape shape) : ModifierDescription(std::move(content)), mShape(std::move(shape)) {}

protected:
    // The flag says that the content is clipped, not to what outline; the shape itself is used
    // when drawing.
    void apply(ViewNode& node) const override { node.editHandlers().clipsContent = true; }

public:
    void draw(ViewNode& node, DrawContext& context) const override {
        // The outline is made from the bounds at each drawing, so it follows the view's size. The
        // pop below has to match this push, or the clip would go on to cut whatever is drawn next.
        context.list.add(PushRecord{.clip = mShape.path(context.bounds)});
        node.drawChildren(context);
        context.list.add(PopRecord{});
    }

private:
    Shape mShape;
};

class ContentShapeDescription final : public ModifierDescription {
public:
    ContentShapeDescription(AnyView content, Shape shape)
        : ModifierDescription(std::move(content)), mShape(std::move(shape)) {}
    void placeChildren(ViewNode& node, Size size) const override {
        // Set at placement and not in apply, because the outline depends on the size, which is not
        // yet known when the node is built. The path starts at (0, 0), in the view's own
        // coordinates, unlike the paths made from the bounds while drawing.
        node.editHandlers().contentShape = mShape.path({0, 0, size.width, size.height});
        ModifierDescription::placeChildren(node, size);
    }

private:
    Shape mShape;
};

// Plays the way a view comes in and goes out. Progress runs from 0, fully out, to 1, in place; at
// 1 the children are drawn with no group around them, so a settled view bears no cost.
class TransitionDescription final : public ModifierDescription {
public:
    TransitionDescription(AnyView content, Transition transition)
        : ModifierDescription(std::move(content)), mTransition(std::make_shared<Transition>(std::move(transition))) {}
    const AnyView& content() const { return mContent; }

protected:
    // The node shares ownership of the transition, so the effect stays available to it even after
    // this description has been replaced.
    void apply(ViewNode& node) const override { node.transition = mTransition; }

public:
    void draw(ViewNode& node, DrawContext& context) const override {
        const double progress = node.transitionProgress(context.now);
        if (progress >= 1) {
            node.drawChildren(context);
            return;
        }
        const TransitionEffect& effect = node.isInserting() ? mTransition->insertion : mTransition->removal;
        // The share of the way still to go. Slides and offsets are multiplied by it, so they
        // shrink to zero as the view reaches its place.
        const double out = 1 - progress;
        PushRecord push;
        AffineTransform transform;
        bool transformed = false;
        if (effect.scale) {
            // Goes in a straight line from the effect's scale to 1: from 0.8, halfway through, it
            // is 0.8 + 0.2 * 0.5 = 0.9. The view is scaled about its centre.
            const double s = *effect.scale + (1 - *effect.scale) * progress;
            const Point c{context.bounds.midX(), context.bounds.midY()};
            transform = AffineTransform::translation(-c.x, -c.y)
                            .concatenated(AffineTransform::scaling(s, s))
                            .concatenated(AffineTransform::translation(c.x, c.y));
            transformed = true;
        }
        // A slide covers the view's own width or height: 200 wide and a quarter of the way in from
        // the leading edge, it is drawn at -200 * 0.75 = -150.
        if (effect.edge) {
            double dx = 0, dy = 0;
            switch (*effect.edge) {
            case Edge::leading: dx = -context.bounds.width * out; break;
            case Edge::trailing: dx = context.bounds.width * out; break;
            case Edge::top: dy = -context.bounds.height * out; break;
            case Edge::bottom: dy = context.bounds.height * out; break;
            }
            // Added after the scaling, so the distance is not scaled along with the content; a
            // view that both shrinks and slides still travels its full width.
            transform = transform.concatenated(AffineTransform::translation(dx, dy));
            transformed = true;
        }
        if (effect.offset) {
            transform = transform.concatenated(AffineTransform::translation(effect.offset->x * out, effect.offset->y * out));
            transformed = true;
        }
        if (transformed) push.transform = transform;
        if (effect.fades) {
            // A fading view at zero progress would be invisible, so it draws nothing. One that
            // does not fade is still drawn at zero, at its far position or smallest scale.
            if (progress <= 0) return;
            LayerOptions layer;
            layer.opacity = progress;
            push.layer = layer;
        }
        drawGroup(node, context, std::move(push));
    }

private:
    std::shared_ptr<const Transition> mTransition;
};

// Animates what changes below a view when a watched value changes. The animation is lent to the
// host while the content is built and taken back afterwards, so it reaches this subtree and not
// the siblings built next.
class ImplicitAnimationDescription final : public ModifierDescription {
public:
    ImplicitAnimationDescription(AnyView content, std::type_index tag, std::optional<Animation> animation,
                                 std::function<bool(ViewNode&)> changed)
        : ModifierDescription(std::move(content)), mTag(tag), mAnimation(std::move(animation)),
          mChanged(std::move(changed)) {}
    std::type_index kind() const override { return mTag; }

    void build(ViewNode& node) const override {
        // Asked once for each build and the answer kept, for the call is handed the node and may
        // store the new value there; a second call could then report no change.
        const bool changed = mChanged(node);
        // On a change this modifier's animation replaces the one of the surrounding build, and
        // having none here means the content changes without one. With no change, the surrounding
        // animation passes through.
        std::optional<Animation> animation = changed ? mAnimation : node.host().buildAnimation();
        // An animation the host does not play is dropped before the content is built, so the
        // content and the layout that follows both change at once.
        if (changed && animation && !node.host().plays(*animation))
            animation.reset();
        // The exchange hands back the animation that was set before. It has to be put back once
        // the content is reconciled, or the rest of the build would go on with this one.
        const auto saved = node.host().exchangeBuildAnimation(animation);
        node.reconcile({mContent});
        node.host().exchangeBuildAnimation(saved);
        // Frames are worked out after the build, when the lent animation has been returned, so the
        // host is told separately what to animate the coming layout with.
        if (changed) node.host().animateNextLayout(node, animation);
    }

private:
    std::type_index mTag;
    std::optional<Animation> mAnimation;
    std::function<bool(ViewNode&)> mChanged;
};

// Runs an action some time after the view appears, repeats it if asked to, and stops when the view
// disappears.
class TaskDescription final : public ModifierDescription {
public:
    // What a started task has going. The handlers and the pending work share it by pointer, and
    // the node's data keeps it from build to build, so a disappear handler set by a later build
    // still stops work that an earlier one started.
    struct Running {
        ScheduledWork work;
        std::shared_ptr<Timer> timer;
        // Covers both stages, the wait before the first run and the repeats after it. It may be
        // called when nothing was started or more than once, as the timer is tested and then
        // dropped.
        void stop() {
            work.cancel();
            if (timer) timer->invalidate();
            timer.reset();
        }
    };
    struct TaskState {
        std::shared_ptr<Running> running = std::make_shared<Running>();
    };

    TaskDescription(AnyView content, TaskOptions options, std::function<void()> action)
        : ModifierDescription(std::move(content)), mOptions(options), mAction(std::move(action)) {}

protected:
    void apply(ViewNode& node) const override {
        auto running = node.data<TaskState>().running;
        // The closures hold copies and not `this`, since a handler can be called after this
        // description has been replaced.
        auto action = mAction;
        const TaskOptions options = mOptions;
        const bool offscreen = node.environment.isOffscreen;
        MainLoop* loop = &node.host().loop();
        node.editHandlers().appear = [running, action, options, offscreen, loop] {
            // A view that was built for an offscreen picture does not start its task. The flag is
            // the one read at build time, not when the view appears.
            if (offscreen) return;
            // The first run comes after the delay and the timer is started only then: with a delay
            // of 1 and an interval of 5, the action runs at about 1, 6 and 11 seconds. An interval
            // of zero or less means a single run.
            running->work = loop->after(options.delay, [running, action, options, loop] {
                action();
                if (options.repeatInterval > 0)
                    running->timer = loop->scheduleTimer(options.repeatInterval, true, [action](Timer&) { action(); });
            });
        };
        node.editHandlers().disappear = [running] { running->stop(); };
    }

private:
    TaskOptions mOptions;
    std::function<void()> mAction;
};

// A change whose caller does not say what it sets gets a node to itself. That costs a node but
// cannot clash with another change; name the bits only when the change touches nothing beyond
// them.
AnyView wrap(const AnyView& content, std::function<void(ViewNode&)> change, unsigned sets = Sets::alone) {
    return AttributeModifier::around(content, std::move(change), sets);
}

template <class D, class... Args>
AnyView make(Args&&... args) {
    return AnyView(std::make_shared<D>(std::forward<Args>(args)...));
}

} // namespace

// The id a view was given from outside, or an empty string for none. It looks through transitions
// but not through other wrappers, so `view.id(x).padding(insets)` has no explicit key: the id then
// belongs to the content inside the padding.
std::string explicitKeyOf(const ViewDescription& description) {
    if (const auto* id = dynamic_cast<const IdDescription*>(&description)) return id->id();
    // `.id(x).transition(t)`: the transition belongs to the view of identity x, so a new x makes a
    // new transitioning node (the same as `.transition(t).id(x)`).
    if (const auto* transition = dynamic_cast<const TransitionDescription*>(&description))
        return transition->content().description() ? explicitKeyOf(*transition->content().description()) : std::string();
    return {};
}

// A default view holds a group without children and not a null description, so it can be wrapped
// and built like the others and simply adds nothing.
AnyView::AnyView() : mDescription(std::make_shared<GroupDescription>(std::vector<AnyView>{})) {}

AnyView EmptyView() { return AnyView(); }
AnyView Group(std::vector<AnyView> views) { return make<GroupDescription>(std::move(views)); }

// Runs a view's body and makes the result the node's content. The context refers to the node and
// lives for this call alone, so a body must not hand a reference to it to a closure that runs
// later.
void buildBody(ViewNode& node, const std::function<AnyView(ViewContext&)>& body) {
    ViewContext context(node);
    const AnyView view = body(context);
    node.reconcile({view});
}

void ViewContext::observe(ObservableObject& model) {
    // Held weakly, so that being subscribed to a model does not keep a node alive. The
    // subscription is stored with the node, and a change marks the node for a rebuild instead of
    // rebuilding it inside the model's notification.
    std::weak_ptr<ViewNode> weak = mNode.weak_from_this();
    mNode.observations().push_back(model.objectWillChange.publisher().sink([weak] {
        if (auto node = weak.lock()) node->setNeedsRebuild();
    }));
}

void StateSlot::invalidate() const {
    // A state value can outlast the view it belongs to, for instance in a callback that comes
    // late. With the owner gone there is nothing to rebuild.
    if (auto node = mOwner.lock()) node->setNeedsRebuild();
}

// Layout.

AnyView AnyView::padding(Insets insets) const { return make<PaddingDescription>(*this, insets); }
AnyView AnyView::frame(FrameOptions options, Align alignment) const {
    return make<FrameDescription>(*this, options, alignment);
}
AnyView AnyView::fixedSize(Axes axes) const { return make<FixedSizeDescription>(*this, axes); }
AnyView AnyView::layoutPriority(double priority) const {
    return wrap(*this, [priority](ViewNode& node) { node.layoutPriority = priority; });
}
AnyView AnyView::offset(double x, double y) const { return make<OffsetDescription>(*this, x, y); }
// The last argument puts the secondary view first among the children, behind the content; overlay
// below passes false for the opposite order.
AnyView AnyView::background(AnyView view, Align alignment) const {
    return make<LayeredDescription>(*this, std::move(view), alignment, true);
}
AnyView AnyView::background(ShapeStyle style) const { return background(Rectangle().fill(std::move(style))); }
AnyView AnyView::overlay(AnyView view, Align alignment) const {
    return make<LayeredDescription>(*this, std::move(view), alignment, false);
}
AnyView AnyView::alignmentGuide(VAlign guide, std::function<double(Size)> value) const {
    verify(guide == VAlign::firstTextBaseline || guide == VAlign::lastTextBaseline,
           "only the text baseline guides can be set");
    // After the check above the guide is one of the two baselines, so whatever is not the first
    // must be the last.
    return make<AlignmentGuideDescription>(
        *this, guide == VAlign::firstTextBaseline ? BaselineKind::first : BaselineKind::last, std::move(value));
}
AnyView AnyView::onSizeChange(std::function<void(Size)> action) const {
    return wrap(*this, [action](ViewNode& node) { node.editHandlers().sizeChanged = action; });
}
AnyView AnyView::id(std::string identifier) const { return make<IdDescription>(*this, std::move(identifier)); }

// Painting.

AnyView AnyView::opacity(double opacity) const {
    // Effects do not fold as attributes do. Each call nests a node and a group of its own, so
    // `.opacity(0.5).opacity(0.5)` shows the content at 0.25.
    return make<EffectDescription>(*this, EffectDescription::Effect{.opacity = opacity});
}
AnyView AnyView::shadow(ShadowOptions options) const {
    return make<EffectDescription>(*this, EffectDescription::Effect{.shadow = std::move(options)});
}
AnyView AnyView::blendMode(BlendMode mode) const {
    return make<EffectDescription>(*this, EffectDescription::Effect{.blendMode = mode});
}
AnyView AnyView::blur(double radius) const {
    return make<EffectDescription>(*this, EffectDescription::Effect{.blur = radius});
}
AnyView AnyView::opaqueBlur(double radius) const {
    return make<FilterDescription>(*this, PixelFilter{.opaqueBlur = radius});
}
AnyView AnyView::saturation(double amount) const { return make<FilterDescription>(*this, PixelFilter{.saturation = amount}); }
AnyView AnyView::brightness(double amount) const { return make<FilterDescription>(*this, PixelFilter{.brightness = amount}); }
AnyView AnyView::scaleEffect(double scale, UnitPoint anchor) const { return scaleEffect(scale, scale, anchor); }
AnyView AnyView::scaleEffect(double x, double y, UnitPoint anchor) const {
    return make<EffectDescription>(*this, EffectDescription::Effect{.scaleX = x, .scaleY = y, .anchor = anchor});
}
AnyView AnyView::rotationEffect(double degrees, UnitPoint anchor) const {
    return make<EffectDescription>(*this, EffectDescription::Effect{.rotation = degrees, .anchor = anchor});
}
AnyView AnyView::geometryEffect(std::vector<double> data,
                                std::function<AffineTransform(const std::vector<double>&, Size)> transform) const {
    return make<GeometryEffectDescription>(*this, std::move(data), std::move(transform));
}
AnyView AnyView::clipShape(const Shape& shape) const { return make<ClipDescription>(*this, shape); }
AnyView AnyView::clipped() const { return clipShape(Rectangle()); }
AnyView AnyView::contentShape(const Shape& shape) const { return make<ContentShapeDescription>(*this, shape); }
AnyView AnyView::allowsHitTesting(bool enabled) const {
    return wrap(*this, [enabled](ViewNode& node) { node.editHandlers().hitTestingDisabled = !enabled; });
}

// Text and environment.

AnyView AnyView::font(Font font) const {
    return EnvironmentModifier::around(*this, [font](Environment& environment) { environment.font = font; });
}
AnyView AnyView::foreground(ShapeStyle style) const {
    // The style is resolved when the change runs, against the environment as the outer changes
    // have left it. The content receives a finished colour, so a change made further in does not
    // alter it.
    return EnvironmentModifier::around(
        *this, [style](Environment& environment) { environment.foreground = style.resolveColor(environment); });
}
AnyView AnyView::tracking(double tracking) const {
    return EnvironmentModifier::around(*this, [tracking](Environment& environment) { environment.tracking = tracking; });
}
AnyView AnyView::textCase(TextCase textCase) const {
    return EnvironmentModifier::around(*this, [textCase](Environment& environment) { environment.textCase = textCase; });
}
AnyView AnyView::lineSpacing(double spacing) const {
    return EnvironmentModifier::around(*this, [spacing](Environment& environment) { environment.lineSpacing = spacing; });
}
AnyView AnyView::lineLimit(int lines) const {
    return EnvironmentModifier::around(*this, [lines](Environment& environment) { environment.lineLimit = lines; });
}
AnyView AnyView::minimumScaleFactor(double factor) const {
    return EnvironmentModifier::around(*this, [factor](Environment& environment) { environment.minimumScaleFactor = factor; });
}
AnyView AnyView::multilineTextAlignment(TextAlignment alignment) const {
    return EnvironmentModifier::around(*this, [alignment](Environment& environment) { environment.multilineTextAlignment = alignment; });
}
AnyView AnyView::monospacedDigit() const {
    // Changes the font in place at the moment it runs, and an inner `.font` runs later and
    // replaces the whole font. So `text.monospacedDigit().font(f)` gives f with tabular digits,
    // while `text.font(f).monospacedDigit()` gives f just as it was passed.
    return EnvironmentModifier::around(*this, [](Environment& environment) { environment.font.tabularDigits = true; });
}
AnyView AnyView::environment(std::function<void(Environment&)> change) const {
    return EnvironmentModifier::around(*this, std::move(change));
}
AnyView AnyView::disabled(bool disabled) const {
    // Combined with what comes from outside and not simply set: inside a disabled view,
    // `.disabled(false)` does not enable the content again.
    return EnvironmentModifier::around(
        *this, [disabled](Environment& environment) { environment.isEnabled = environment.isEnabled && !disabled; });
}
AnyView AnyView::controlSize(ControlSize size) const {
    return EnvironmentModifier::around(*this, [size](Environment& environment) { environment.controlSize = size; });
}
AnyView AnyView::scrollIndicators(ScrollIndicators visibility) const {
    return EnvironmentModifier::around(*this, [visibility](Environment& environment) { environment.scrollIndicators = visibility; });
}

// Input.

AnyView AnyView::onTap(std::function<void()> action, int count) const {
    return wrap(*this, [action, count](ViewNode& node) { node.editHandlers().taps.push_back({count, action}); });
}
AnyView AnyView::onDrag(DragOptions options, std::function<void(const DragValue&)> changed,
                        std::function<void(const DragValue&)> ended) const {
    return wrap(*this, [=](ViewNode& node) { node.editHandlers().drag = ViewHandlers::Drag{options, changed, ended}; });
}
AnyView AnyView::onHover(std::function<void(bool)> action) const {
    return wrap(*this, [action](ViewNode& node) { node.editHandlers().hover = action; }, Sets::hover);
}
AnyView AnyView::onContinuousHover(std::function<void(const HoverPhase&)> action) const {
    return wrap(*this, [action](ViewNode& node) { node.editHandlers().continuousHover = action; }, Sets::hover);
}
AnyView AnyView::onScroll(std::function<bool(const ScrollEvent&)> action) const {
    return wrap(*this, [action](ViewNode& node) { node.editHandlers().scroll = action; });
}
AnyView AnyView::onKey(std::function<bool(const KeyPress&)> action) const {
    return wrap(*this, [action](ViewNode& node) { node.editHandlers().key = action; });
}
AnyView AnyView::focusable(std::optional<Binding<bool>> focused) const {
    return wrap(*this, [focused](ViewNode& node) {
        node.editHandlers().focusable = true;
        if (!focused) return;
        node.editHandlers().focusChanged = [focused](bool isFocused) {
            // Written only when it differs, so a focus change that came from the binding itself
            // does not write to it again and set off another update.
            if (focused->get() != isFocused) focused->set(isFocused);
        };
        // A binding that is true asks for the focus during the build, unless the node has it
        // already. One that turns false does not give the focus up here.
        if (focused->get() && !node.host().isFocused(node)) node.host().requestFocus(node);
    });
}
AnyView AnyView::keyboardShortcut(std::string character, Mods modifiers) const {
    return wrap(*this, [character, modifiers](ViewNode& node) {
        node.editHandlers().shortcuts.push_back({KeyPress{.characters = character, .modifiers = modifiers}, {}});
    });
}
AnyView AnyView::keyboardShortcut(SpecialKey key, Mods modifiers) const {
    return wrap(*this, [key, modifiers](ViewNode& node) {
        node.editHandlers().shortcuts.push_back({KeyPress{.special = key, .modifiers = modifiers}, {}});
    });
}
AnyView AnyView::contextMenu(std::vector<ContextMenuItem> items) const {
    return wrap(*this, [items](ViewNode& node) { node.editHandlers().contextMenu = items; });
}
AnyView AnyView::popover(Binding<bool> isPresented, std::function<AnyView()> content, Edge edge) const {
    return wrap(*this, [isPresented, content, edge](ViewNode& node) {
        // Read while building, so the popover follows the binding at the next build. As long as it
        // is false, the content is not even made.
        if (!isPresented.get()) return;
        // Closing only writes the binding; the builds that follow then no longer set a popover on
        // the node. Escape and the popover itself share this one closure.
        auto dismiss = [isPresented] { isPresented.set(false); };
        // Escape anywhere in the popover closes it.
        const AnyView shown = content().modifyingNode([dismiss](ViewNode& root) {
            root.editHandlers().shortcuts.push_back({KeyPress{.special = SpecialKey::escape}, dismiss});
        });
        node.editHandlers().popover = ViewHandlers::Popover{shown.description(), edge, dismiss};
    });
}

AnyView AnyView::help(std::string text) const {
    return wrap(*this, [text](ViewNode& node) {
        node.editHandlers().help = text;
        // Help stands in as the hint where the node has none. Because it may write the hint, its
        // mask includes the hint's bit, so `.accessibilityHint` does not share a node with it.
        if (!node.editAccessibility().hint) node.editAccessibility().hint = text;
    }, Sets::help);
}
AnyView AnyView::onMiddleClick(std::function<void(Point)> action) const {
    return wrap(*this, [action](ViewNode& node) { node.editHandlers().middleClick = action; });
}
AnyView AnyView::pointerStyle(Cursor cursor) const {
    return wrap(*this, [cursor](ViewNode& node) { node.editHandlers().pointerStyle = cursor; });
}
AnyView AnyView::draggable(std::function<std::string()> payload, AnyView preview) const {
    // The payload is kept as a function, so the dragged text is made when it is asked for and not
    // at each build. Of the preview only the description is held.
    return wrap(*this, [payload, preview = preview.description()](ViewNode& node) {
        node.editHandlers().textDrag = ViewHandlers::TextDrag{payload, preview};
    });
}
AnyView AnyView::onDropText(std::function<bool(const std::string&, Point)> perform,
                            std::function<void(bool)> targeted) const {
    return wrap(*this, [perform, targeted](ViewNode& node) {
        node.editHandlers().dropText = perform;
        node.editHandlers().dropTargeted = targeted;
    });
}

// Life cycle.

AnyView AnyView::onAppear(std::function<void()> action) const {
    return wrap(*this, [action](ViewNode& node) { node.editHandlers().appear = action; }, Sets::appear);
}
AnyView AnyView::onDisappear(std::function<void()> action) const {
    return wrap(*this, [action](ViewNode& node) { node.editHandlers().disappear = action; }, Sets::disappear);
}
AnyView AnyView::onChangeErased(std::type_index tag, std::function<bool(ViewNode&)> changed) const {
    // The answer of `changed` is dropped, as it is called here for what it does. The caller's tag
    // becomes the node's kind and also keeps later attribute changes from folding into this node.
    return AnyView(std::make_shared<AttributeModifier>(
        *this,
        std::vector{std::make_shared<const AttributeModifier::Change>([changed](ViewNode& node) { changed(node); })},
        Sets::alone, tag));
}
AnyView AnyView::onReceive(NotificationCenter& center, std::string name,
                           std::function<void(const Notification&)> action) const {
    // The centre is captured by reference, so it must outlive the views built with it. The other
    // arguments are copied into the closure.
    return wrap(*this, [&center, name, action](ViewNode& node) {
        // The token sits in a shared_ptr so that the cancelling closure can be copied. The
        // observer is removed through that closure, which is stored among the node's observations.
        auto token = std::make_shared<NotificationCenter::ObserverToken>(center.addObserver(name, nullptr, action));
        node.observations().push_back(Cancellable([token] { token->remove(); }));
    });
}
AnyView AnyView::task(TaskOptions options, std::function<void()> action) const {
    return make<TaskDescription>(*this, options, std::move(action));
}

// Animation.

AnyView AnyView::transition(Transition transition) const {
    return make<TransitionDescription>(*this, std::move(transition));
}
AnyView AnyView::animationErased(std::type_index tag, std::optional<Animation> animation,
                                 std::function<bool(ViewNode&)> changed) const {
    return make<ImplicitAnimationDescription>(*this, tag, std::move(animation), std::move(changed));
}

// Accessibility.

AnyView AnyView::accessibilityLabel(std::string label) const {
    return wrap(*this, [label](ViewNode& node) { node.editAccessibility().label = label; }, Sets::label);
}
AnyView AnyView::accessibilityValue(std::string value) const {
    return wrap(*this, [value](ViewNode& node) { node.editAccessibility().value = value; }, Sets::value);
}
AnyView AnyView::accessibilityHint(std::string hint) const {
    return wrap(*this, [hint](ViewNode& node) { node.editAccessibility().hint = hint; }, Sets::hint);
}
AnyView AnyView::accessibilityIdentifier(std::string identifier) const {
    return wrap(*this, [identifier](ViewNode& node) { node.editAccessibility().identifier = identifier; }, Sets::identifier);
}
AnyView AnyView::accessibilityAddTraits(AccessibilityTraits traits) const {
    return wrap(*this, [traits](ViewNode& node) { node.editAccessibility().addedTraits = node.editAccessibility().addedTraits | traits; }, Sets::traits);
}
AnyView AnyView::accessibilityHidden(bool hidden) const {
    // The mask takes in the bits of the label, value, hint and other properties, so hiding can
    // share a node with `.onAppear` but not with a label or with `.help`, which holds the hint's
    // bit.
    return wrap(*this, [hidden](ViewNode& node) { node.editAccessibility().hidden = hidden; }, Sets::accessibility);
}
AnyView AnyView::accessibilityElement(AccessibilityGrouping grouping) const {
    return wrap(*this, [grouping](ViewNode& node) { node.editAccessibility().grouping = grouping; }, Sets::accessibility);
}
AnyView AnyView::accessibilityAction(std::function<void()> activate) const {
    return wrap(*this, [activate](ViewNode& node) { node.editAccessibility().activate = activate; }, Sets::activate);
}
AnyView AnyView::accessibilityAdjustableAction(std::function<void(AdjustmentDirection)> adjust) const {
    return wrap(*this, [adjust](ViewNode& node) { node.editAccessibility().adjust = adjust; }, Sets::adjust);
}

// What an arbitrary change sets cannot be known, so it falls under the default of wrap and gets a
// node of its own.
AnyView AnyView::modifyingNode(std::function<void(ViewNode&)> apply) const { return wrap(*this, std::move(apply)); }

} // namespace tessaly::platform
