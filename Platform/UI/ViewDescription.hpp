#pragma once

#include "Platform/UI/DisplayList.hpp"
#include "Platform/UI/LayoutTypes.hpp"

#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace tessaly::platform {

class AnyView;
class ViewNode;

// What a node of the retained tree draws into, during one draw pass.
struct DrawContext {
    DisplayList& list;
    double now = 0; // the main loop's clock, for animations
    Rect bounds;    // the node being drawn, in window coordinates, as presented now
    // Where drawing can still show, with a margin (a scroll view's clip): nodes wholly outside
    // it record nothing.
    std::optional<Rect> visible = {};
};

enum class BaselineKind { first, last };

// The behaviour behind one kind of view: how it builds its children, sizes itself for a
// proposal, places its children, and draws. A description is an immutable value shared by the
// AnyViews that hold it; what persists between rebuilds lives in the ViewNode.
class ViewDescription {
public:
    virtual ~ViewDescription() = default;

    // Descriptions of the same kind update a node in place (keeping its state); another kind
    // replaces the node.
    virtual std::type_index kind() const { return typeid(*this); }
    // True when rebuilding with this description instead of `previous` cannot change anything
    // (lets unchanged subtrees skip their rebuild).
    virtual bool sameAs(const ViewDescription& /*previous*/) const { return false; }

    // Sets the node's attributes and reconciles its children. Default: a leaf.
    virtual void build(ViewNode& node) const;
    // Default: the single child's answer, or the proposal (10 where unspecified) for a leaf.
    virtual Size sizeThatFits(ViewNode& node, ProposedSize proposal) const;
    // Where each child goes, in the node's coordinates, when the node is `size`. Default: every
    // child centred at the size it picks when offered `size`.
    virtual std::vector<Rect> arrange(ViewNode& node, Size size) const;
    // Places the children where arrange() says (override for views that build after layout).
    virtual void placeChildren(ViewNode& node, Size size) const;
    // Distance from the top to a text baseline; none when the view has no text. Default: that of
    // the first child that has one, where arrange() puts it.
    virtual std::optional<double> baseline(ViewNode& node, Size size, BaselineKind kind) const;
    // Draws the node and its children. Default: the children in order.
    virtual void draw(ViewNode& node, DrawContext& context) const;
    // The transform the node draws its children with (a scale, a rotation), in window
    // coordinates for the node at `bounds`, so the pointer finds them where they are shown.
    virtual std::optional<AffineTransform> childTransform(const ViewNode& /*node*/, const Rect& /*bounds*/,
                                                          double /*now*/) const {
        return std::nullopt;
    }

    // Groups (ForEach, Group, EmptyView) are spliced into their parent's list of children.
    virtual bool isGroup() const { return false; }
    virtual std::vector<AnyView> groupChildren() const;
    // Spacers take spare room in stacks and are never hit by the pointer.
    virtual bool isSpacer() const { return false; }
    virtual std::optional<double> spacerMinLength() const { return std::nullopt; }
    // Whether the pointer hits the view where it draws (false for spacers and empty views).
    virtual bool drawsContent() const { return true; }
    // Whether a point of the view's own box (origin at its top left) is part of what it shows,
    // for hit-testing a view without children: the whole box, unless the view paints less of it
    // (a stroked shape only its outline), so what lies below shows through and takes the press.
    virtual bool hits(const ViewNode& /*node*/, Point /*local*/, Size /*size*/) const { return true; }
    // The text a view reads as, for accessibility (Text answers its string).
    virtual std::optional<std::string> accessibilityText(const ViewNode& /*node*/) const { return std::nullopt; }
};

} // namespace tessaly::platform
