/*
 * Lays out rows, columns, overlays and the flexible gaps between them. The factory functions wrap
 * a description in a view; the description hands its children to the node, answers size queries
 * and later places one rectangle per child, in child order. Rows and columns share one class that
 * works in main and cross lengths, and both its size and its rectangles come out of the same
 * calculation. Descriptions hold no layout results: these are worked out from the node's children
 * on each call.
 */
#include "Platform/UI/Stacks.hpp"

#include "Platform/UI/ViewNode.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tessaly::platform {

namespace {

constexpr double kDefaultSpacing = 8;

Axis crossOf(Axis axis) { return axis == Axis::horizontal ? Axis::vertical : Axis::horizontal; }

ProposedSize proposal(Axis axis, std::optional<double> main, std::optional<double> cross) {
    return axis == Axis::horizontal ? ProposedSize{main, cross} : ProposedSize{cross, main};
}

// With a space of 100 and a size of 40 the offsets are 0, 30 and 60. A child larger than the space
// gets a negative offset unless it is leading, so it overhangs.
double crossOffset(HAlign alignment, double space, double size) {
    switch (alignment) {
    case HAlign::leading: return 0;
    case HAlign::center: return (space - size) / 2;
    case HAlign::trailing: return space - size;
    }
    return 0;
}

double crossOffset(VAlign alignment, double space, double size) {
    switch (alignment) {
    case VAlign::top: return 0;
    case VAlign::bottom: return space - size;
    // Centre and both text baselines. A ZStack therefore centres its children when asked for a
    // baseline, while a row handles baselines in alignBaselines.
    default: return (space - size) / 2;
    }
}

class StackDescription final : public ViewDescription {
public:
    StackDescription(Axis axis, HAlign h, VAlign v, std::optional<double> spacing, std::vector<AnyView> children)
        : mAxis(axis), mHorizontal(h), mVertical(v), mSpacing(spacing), mChildren(std::move(children)) {}

    Axis axis() const { return mAxis; }

    void build(ViewNode& node) const override { node.reconcile(mChildren); }

    Size sizeThatFits(ViewNode& node, ProposedSize p) const override { return layout(node, p).size; }

    std::vector<Rect> arrange(ViewNode& node, Size size) const override {
        auto result = layout(node, ProposedSize::of(size));
        return std::move(result.rects);
    }

private:
    struct Layout {
        Size size;
        std::vector<Rect> rects;
    };

    // Entry i is the gap before child i, and the first stays 0, so n children have n - 1 gaps. An
    // explicit spacing also applies beside spacers; only the default gives way to 0 there.
    std::vector<double> gaps(ViewNode& node) const {
        std::vector<double> gaps(node.childCount(), 0);
        for (std::size_t i = 1; i < node.childCount(); ++i) {
            if (mSpacing) gaps[i] = *mSpacing;
            else gaps[i] = (node.child(i - 1).spacer() || node.child(i).spacer()) ? 0 : kDefaultSpacing;
        }
        return gaps;
    }

    // Main-axis lengths of the children for a finite offer, shared out by priority and flexibility.
    std::vector<Size> shareOut(ViewNode& node, double available, std::optional<double> cross) const {
        const std::size_t count = node.childCount();
        struct Item {
            std::size_t index;
            double priority, minimum, flexibility;
        };
        std::vector<Item> items;
        items.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            ViewNode& child = node.child(i);
            // Offers of 0 and infinity bring out the shortest and longest the child can be. A
            // child of fixed length answers both alike and has a flexibility of 0.
            const double minimum = along(child.measure(proposal(mAxis, 0.0, cross)), mAxis);
            const double maximum = along(child.measure(proposal(mAxis, kInfinity, cross)), mAxis);
            items.push_back({i, child.effectiveLayoutPriority(), minimum, maximum - minimum});
        }
        // Stiff children go first so that what they leave unused passes to the flexible ones. With
        // 300 to share among views of fixed lengths 50 and 100 and one that takes whatever it
        // gets, the offers are 100, then 250 / 2 = 125, then 150, and the row is filled exactly.
        // The stable sort keeps child order among equals.
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            if (a.priority != b.priority) return a.priority > b.priority;
            return a.flexibility < b.flexibility;
        });
        std::vector<Size> sizes(count);
        double remaining = available;
        std::size_t start = 0;
        while (start < items.size()) {
            std::size_t end = start;
            while (end < items.size() && items[end].priority == items[start].priority) ++end;
            // Leave the lower priorities their minimum lengths.
            double reserved = 0;
            // The sort puts lower priorities behind `end`. With 300 left and a lower view whose
            // minimum is 40, this group shares 260; if it uses only 200, the lower view is later
            // offered the full 100.
            for (std::size_t i = end; i < items.size(); ++i) reserved += items[i].minimum;
            double share = std::max(0.0, remaining - reserved);
            // Spacers get what the others leave, beyond their own minimum.
            std::vector<std::size_t> views, spacers;
            for (std::size_t i = start; i < end; ++i)
                (node.child(items[i].index).spacer() ? spacers : views).push_back(i);
            double spacerMinimum = 0;
            for (std::size_t i : spacers) spacerMinimum += items[i].minimum;
            // Held back before the views are served and returned afterwards. With a share of 100
            // and two spacers of minimum 8, the views divide 84; if they take 40, the spacers
            // divide 44 + 16 = 60 and get 30 each.
            share -= spacerMinimum;
            for (std::size_t n = 0; n < views.size(); ++n) {
                // Views that insist on more than their offer can drive the share below 0; later
                // ones are then offered 0, and the stack can end up longer than `available`.
                const double offer = std::max(0.0, share / double(views.size() - n));
                const Size size = node.child(items[views[n]].index).measure(proposal(mAxis, offer, cross));
                sizes[items[views[n]].index] = size;
                share -= along(size, mAxis);
                remaining -= along(size, mAxis);
            }
            share += spacerMinimum;
            for (std::size_t n = 0; n < spacers.size(); ++n) {
                const double offer = std::max(0.0, share / double(spacers.size() - n));
                const Size size = node.child(items[spacers[n]].index).measure(proposal(mAxis, offer, cross));
                sizes[items[spacers[n]].index] = size;
                share -= along(size, mAxis);
                remaining -= along(size, mAxis);
            }
            start = end;
        }
        return sizes;
    }

    Layout layout(ViewNode& node, ProposedSize p) const {
        const std::size_t count = node.childCount();
        if (count == 0) return {};
        const auto gapList = gaps(node);
        const double spacing = std::accumulate(gapList.begin(), gapList.end(), 0.0);
        const std::optional<double> main = p.along(mAxis);
        const std::optional<double> cross = p.along(crossOf(mAxis));
        std::vector<Size> sizes;
        // Without a finite length there is nothing to divide, so the children are each given the
        // same proposal and take the length they want.
        if (main && std::isfinite(*main)) {
            sizes = shareOut(node, *main - spacing, cross);
        } else {
            sizes.reserve(count);
            for (std::size_t i = 0; i < count; ++i) sizes.push_back(node.child(i).measure(proposal(mAxis, main, cross)));
        }

        Layout result;
        result.rects.resize(count);
        double position = 0;
        double crossSize = 0;
        for (std::size_t i = 0; i < count; ++i) {
            position += gapList[i];
            const double length = along(sizes[i], mAxis);
            Rect& rect = result.rects[i];
            if (mAxis == Axis::horizontal) rect = {position, 0, sizes[i].width, sizes[i].height};
            else rect = {0, position, sizes[i].width, sizes[i].height};
            position += length;
            crossSize = std::max(crossSize, along(sizes[i], crossOf(mAxis)));
        }
        const bool baselines = mAxis == Axis::horizontal &&
                               (mVertical == VAlign::firstTextBaseline || mVertical == VAlign::lastTextBaseline);
        if (baselines) {
            // The cross size goes in by reference and can change, so the row's size must be made
            // after this call.
            alignBaselines(node, result.rects, crossSize);
        } else {
            for (auto& rect : result.rects) {
                if (mAxis == Axis::horizontal) rect.y = crossOffset(mVertical, crossSize, rect.height);
                else rect.x = crossOffset(mHorizontal, crossSize, rect.width);
            }
        }
        result.size = makeSize(mAxis, position, crossSize);
        return result;
    }

    // Lines up the children's baselines (their bottoms when they have no text); the row grows to
    // hold what hangs below or reaches above.
    void alignBaselines(ViewNode& node, std::vector<Rect>& rects, double& height) const {
        const BaselineKind kind = mVertical == VAlign::firstTextBaseline ? BaselineKind::first : BaselineKind::last;
        std::vector<double> lines(rects.size());
        double top = 0;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            // Lines are distances from a child's top. Children 20 and 30 high with baselines at 10
            // and 25 give a common line at 25, so they start at 15 and 0 and end at 35 and 30; the
            // row becomes 35 high, more than its tallest child.
            lines[i] = node.child(i).baseline(rects[i].size(), kind).value_or(rects[i].height);
            top = std::max(top, lines[i]);
        }
        height = 0;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            rects[i].y = top - lines[i];
            height = std::max(height, rects[i].maxY());
        }
    }

    Axis mAxis;
    HAlign mHorizontal;
    VAlign mVertical;
    std::optional<double> mSpacing;
    std::vector<AnyView> mChildren;
};

class ZStackDescription final : public ViewDescription {
public:
    ZStackDescription(Align alignment, std::vector<AnyView> children)
        : mAlignment(alignment), mChildren(std::move(children)) {}

    void build(ViewNode& node) const override { node.reconcile(mChildren); }

    Size sizeThatFits(ViewNode& node, ProposedSize p) const override {
        Size size;
        for (auto& child : node.children()) {
            const Size s = child->measure(p);
            size.width = std::max(size.width, s.width);
            size.height = std::max(size.height, s.height);
        }
        return size;
    }

    std::vector<Rect> arrange(ViewNode& node, Size size) const override {
        std::vector<Rect> rects;
        for (auto& child : node.children()) {
            // Measured against the stack's final size, so a flexible child can fill a stack whose
            // size another child settled.
            const Size s = child->measure(ProposedSize::of(size));
            rects.push_back({crossOffset(mAlignment.horizontal, size.width, s.width),
                             crossOffset(mAlignment.vertical, size.height, s.height), s.width, s.height});
        }
        return rects;
    }

private:
    Align mAlignment;
    std::vector<AnyView> mChildren;
};

class SpacerDescription final : public ViewDescription {
public:
    explicit SpacerDescription(std::optional<double> minLength) : mMinLength(minLength) {}

    bool isSpacer() const override { return true; }
    bool drawsContent() const override { return false; }
    std::optional<double> spacerMinLength() const override { return mMinLength; }

    Size sizeThatFits(ViewNode& node, ProposedSize p) const override {
        const double minimum = mMinLength.value_or(kDefaultSpacing);
        // No offer gives the minimum, a smaller offer is raised to it, and an infinite one is
        // taken whole, which makes a spacer fully flexible in shareOut.
        auto length = [&](std::optional<double> offered) { return std::max(minimum, offered.value_or(minimum)); };
        if (const auto axis = stackAxis(node)) {
            const double main = length(p.along(*axis));
            // A cross length of 0 keeps the spacer from widening the stack around it.
            return makeSize(*axis, main, 0);
        }
        return {length(p.width), length(p.height)};
    }

private:
    static std::optional<Axis> stackAxis(const ViewNode& node) {
        // Climbs through parents with a single child, such as wrappers around the spacer, to find
        // the nearest row or column. Any other parent with several children ends the search, and
        // the spacer then stretches both ways.
        for (const ViewNode* n = node.parent(); n; n = n->childCount() == 1 ? n->parent() : nullptr)
            if (const auto* stack = dynamic_cast<const StackDescription*>(&n->description())) return stack->axis();
        return std::nullopt;
    }

    std::optional<double> mMinLength;
};

} // namespace

AnyView HStack(std::vector<AnyView> children) { return HStack(VAlign::center, std::nullopt, std::move(children)); }
AnyView HStack(VAlign alignment, std::vector<AnyView> children) {
    return HStack(alignment, std::nullopt, std::move(children));
}
AnyView HStack(VAlign alignment, std::optional<double> spacing, std::vector<AnyView> children) {
    // The horizontal alignment is only a filler: a row never reads it, just as a column never
    // reads its vertical one.
    return AnyView(std::make_shared<StackDescription>(Axis::horizontal, HAlign::center, alignment, spacing,
                                                      std::move(children)));
}

AnyView VStack(std::vector<AnyView> children) { return VStack(HAlign::center, std::nullopt, std::move(children)); }
AnyView VStack(HAlign alignment, std::vector<AnyView> children) {
    return VStack(alignment, std::nullopt, std::move(children));
}
AnyView VStack(HAlign alignment, std::optional<double> spacing, std::vector<AnyView> children) {
    return AnyView(std::make_shared<StackDescription>(Axis::vertical, alignment, VAlign::center, spacing,
                                                      std::move(children)));
}

AnyView ZStack(std::vector<AnyView> children) { return ZStack(Align::center(), std::move(children)); }
AnyView ZStack(Align alignment, std::vector<AnyView> children) {
    return AnyView(std::make_shared<ZStackDescription>(alignment, std::move(children)));
}

AnyView Spacer(std::optional<double> minLength) {
    return AnyView(std::make_shared<SpacerDescription>(minLength));
}

} // namespace tessaly::platform
