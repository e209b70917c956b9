#include "TessalyApp/Glass/NativeGlassBackdrop.hpp"

#include "Platform/UI/CanvasView.hpp"
#include "Platform/UI/GeometryReader.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/NativeGlassView.hpp"

#include <cmath>

namespace tessaly {

using namespace platform;

namespace {

// The unit points where a highlight at `angle` (radians, clockwise from the top) enters and
// leaves the shape.
std::pair<UnitPoint, UnitPoint> across(double angle) {
    const double x = std::sin(angle) / 2, y = -std::cos(angle) / 2;
    return {{0.5 + x, 0.5 + y}, {0.5 - x, 0.5 - y}};
}

// The behind-glass filter from the values the tree's glass-background filter carries: its blur
// radius and its face saturation. The face tint is drawn over it as a fill of its own.
BackdropFilter backdropFilter(const NativeGlassView::Tree& tree) {
    BackdropFilter filter;
    if (tree.backdrop && !tree.backdrop->filters.empty()) {
        const NativeLayer& glass = *tree.backdrop->filters.front();
        filter.blur = std::max(0.0, glass.number("inputBlurRadius"));
        filter.saturation = std::max(0.0, glass.number("inputFaceColorMatrixSaturation", 1));
    }
    return filter;
}

} // namespace

AnyView NativeGlassBackdrop::body(ViewContext& cx) const {
    auto view = cx.state<std::shared_ptr<NativeGlassView>>(std::make_shared<NativeGlassView>());
    std::shared_ptr<NativeGlassView> glass = view.get();
    glass->setParams(params);
    glass->setCornerRadius(cornerRadius);
    // The view's layout follows the size it is given; the material is drawn from the tree.
    return GeometryReader([glass](Size size) {
               glass->setFrameSize(size);
               glass->layoutIfNeeded();
               const auto& tree = glass->tree();
               if (!tree) return AnyView(Rectangle().fill(Color::clear()));
               // Our compositor draws the parts of the material that have a meaning here: what lies
               // behind, blurred and saturated as the glass-background filter says, then the face
               // tint, the drop shadow, the refracting rim and the two highlights. Bleed, the tone
               // levels and the shadow's shape settings stay recorded on the filter.
               const NativeGlassParams& p = glass->params();
               const Shape shape = RoundedRectangle(tree->radius);
               std::vector<AnyView> layers;
               const BackdropFilter filter = backdropFilter(*tree);
               layers.push_back(CanvasView(
                   [filter, shape](Canvas& canvas, Size area) {
                       canvas.applyBackdrop(shape.path({0, 0, area.width, area.height}), filter);
                   },
                   {.backdropReach = backdropFilterReach(filter)}));
               layers.push_back(shape.fill(p.faceTint.value_or(Color::clear()))
                                    .shadow({.color = Color::black(float(p.shadowOpacity * 0.5)),
                                             .radius = p.shadowBlurRadius / 3, .y = 8}));
               const double rim = std::max(1.0, p.outerRefractionHeight / 2);
               layers.push_back(shape.strokeBorder(LinearGradientStyle{.stops = {{.location = 0, .color = Color::white(0.35f)},
                                                                                 {.location = 1, .color = Color::white(0.08f)}}},
                                                   {.lineWidth = rim})
                                    .blendMode(BlendMode::plusLighter));
               for (const auto& highlight : tree->highlights) {
                   const double angle = highlight->effect ? highlight->effect->number("angle") : p.highlightAngle;
                   const auto [start, end] = across(angle);
                   layers.push_back(
                       shape.strokeBorder(LinearGradientStyle{.stops = {{.location = 0, .color = Color::white(float(p.highlightAmount))},
                                                                        {.location = 0.3, .color = Color::clear()}},
                                                              .start = start, .end = end},
                                          {.lineWidth = 1.5 * p.highlightHeight})
                           .blendMode(BlendMode::plusLighter));
               }
               return ZStack(std::move(layers));
           })
        .allowsHitTesting(false);
}

} // namespace tessaly
