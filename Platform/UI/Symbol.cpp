/*
 * Draws named symbols and supplies the replace effect and the scale behind the bounce. A symbol's
 * description takes its size, baseline, weight and colour from the node's environment and asks the
 * symbol library for the outline only when drawing, so its layout does not need the icon font.
 */
#include "Platform/UI/Symbol.hpp"

#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/SymbolLibrary.hpp"
#include "Platform/UI/ViewNode.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaly::platform {

namespace {

// Font metrics cost a Pango context each; symbols ask for the same few fonts again and again.
FontMetrics cachedMetrics(const Font& font) {
    thread_local std::vector<std::pair<Font, FontMetrics>> cache;
    for (const auto& [known, metrics] : cache)
        if (known == font) return metrics;
    // Emptied whole to bound its size; results are returned by value, so none handed out earlier
    // is affected.
    if (cache.size() > 64) cache.clear();
    cache.emplace_back(font, fontMetrics(font));
    return cache.back().second;
}

class SymbolDescription final : public ViewDescription {
public:
    explicit SymbolDescription(std::string name) : mName(std::move(name)) {}

    bool sameAs(const ViewDescription& previous) const override {
        return static_cast<const SymbolDescription&>(previous).mName == mName;
    }

    Size sizeThatFits(ViewNode& node, ProposedSize) const override {
        const double side = node.environment.font.size * kSymbolScale;
        return {side, side};
    }

    std::optional<double> baseline(ViewNode& node, Size size, BaselineKind) const override {
        // Centre the symbol on the middle of lowercase letters of the same font, like a glyph.
        const FontMetrics metrics = cachedMetrics(node.environment.font);
        // Measured from the symbol's top: a height of 24 and an ascent of 20 give 12 + 7 = 19.
        return size.height / 2 + metrics.ascent * 0.35;
    }

    void draw(ViewNode& node, DrawContext& context) const override {
        const auto outline = SymbolLibrary::outline(mName, node.environment.font.weight);
        if (!outline) return;
        const Rect& b = context.bounds;
        const double side = std::min(b.width, b.height);
        // The outline is made for a unit square, so it is scaled first and then moved; the other
        // order would scale the offset too.
        const AffineTransform place = AffineTransform::scaling(side, side)
                                          .concatenated(AffineTransform::translation(b.midX() - side / 2, b.midY() - side / 2));
        context.list.add(FillRecord{outline->transformed(place), node.environment.primaryColor()});
    }

private:
    std::string mName;
};

} // namespace

AnyView Symbol(std::string name) { return AnyView(std::make_shared<SymbolDescription>(std::move(name))); }

AnyView ReplacingSymbol(std::string name) {
    static const Transition replace = Transition::scale(0.5)
                                          .combined(Transition::opacity())
                                          .withAnimation(Animation::easeInOut(kSymbolReplaceDuration));
    // The name as identity makes a new name a new view, so the old one leaves and the new one
    // enters with the transition, both in the same place.
    return ZStack({Symbol(name).transition(replace).id(name)});
}

double symbolBounceScale(double progress) {
    // Exactly 1 at both ends; halfway the scale peaks at 1.2.
    if (progress <= 0 || progress >= 1) return 1;
    return 1 + kSymbolBounceScale * std::sin(std::numbers::pi * progress);
}

} // namespace tessaly::platform
