/*
 * Assembles nested compositor layers into a glass surface and keeps them in step with the view's
 * size, corner radius and parameters. The setters record a change and raise mNeedsLayout; layout
 * later decides between build, which makes the whole tree, and move, which adjusts the existing
 * one. New parameters drop mTree, since their values are written into filters and effects just
 * once, during build. The nesting runs root, backdrop, field, container, element, with up to two
 * highlight layers beside the backdrop whose portals point back to that same element.
 */
#include "TessalyApp/Glass/NativeGlassView.hpp"

#include "TessalyApp/Glass/NativeGlass.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaly {

using namespace platform;

namespace {

// An absent colour becomes a monostate value, so the key is still set on the filter and value()
// finds it, holding nothing.
NativeValue optionalColor(const std::optional<Color>& color) {
    return color ? NativeValue(*color) : NativeValue(std::monostate{});
}

// Applies the values in list order, which valueOrder then records. Numbers written with LL are
// stored as long long and fractions as double; NativeLayer::number reads both. The source name
// "@0" is the one build gives to the field layer, so the two must change together.
void configureGlassBackground(NativeLayer& filter, const NativeGlassParams& p) {
    const std::vector<std::pair<std::string, NativeValue>> pairs{
        {"inputSourceSublayerName", std::string("@0")},
        {"inputShadowOffset", Size{0, 8}},
        {"inputShadowAmount", p.shadowAmount},
        {"inputShadowHeight", 20LL},
        {"inputShadowDistanceOffset", 0LL},
        {"inputShadowBlurRadius", p.shadowBlurRadius},
        {"inputShadowRadius", 24LL},
        {"inputShadowColorMatrixBlack", 0LL},
        {"inputShadowColorMatrixWhite", 1LL},
        {"inputShadowColorMatrixSaturation", 1LL},
        {"inputShadowColorMatrixFillColor", std::monostate{}},
        {"inputShadowOpacity", p.shadowOpacity},
        {"inputShadowVibrancyContribution", 0.04},
        {"inputBlurRadius", p.backdropBlurRadius},
        {"inputBlurDistance0", -25LL},
        {"inputBlurDistance1", -1LL},
        {"inputBlurDistance2", 0LL},
        {"inputBlurDistance3", 0LL},
        {"inputBlurDistance4", 10LL},
        {"inputBlurOpacity0", 0.35},
        {"inputBlurOpacity1", 0.2},
        {"inputBlurOpacity2", 0.2},
        {"inputBlurOpacity3", 1LL},
        {"inputBlurOpacity4", 1LL},
        {"inputInnerRefractionAmount", p.innerRefractionAmount},
        {"inputInnerRefractionHeight", p.innerRefractionHeight},
        {"inputOuterRefractionAmount", p.outerRefractionAmount},
        {"inputOuterRefractionHeight", p.outerRefractionHeight},
        {"inputRefractionDistance0", -1LL},
        {"inputRefractionDistance1", -0.5},
        {"inputRefractionOpacity", 1LL},
        {"inputFaceOpacity", p.faceOpacity},
        {"inputFaceColorMatrixBlack", p.faceColorMatrixBlack},
        {"inputFaceColorMatrixWhite", p.faceColorMatrixWhite},
        {"inputFaceColorMatrixSaturation", p.faceColorMatrixSaturation},
        {"inputFaceColorMatrixFillColor", optionalColor(p.faceTint)},
        {"inputBleedAmount", p.bleedAmount},
        {"inputBleedHeight", p.bleedAmount},
        {"inputBleedBlurRadius", 0LL},
        {"inputBleedOpacity", p.bleedOpacity},
        {"inputBleedDistance0", 1LL},
        {"inputBleedDistance1", 0LL},
        {"inputBleedColorMatrixBlack", 0LL},
        {"inputBleedColorMatrixWhite", 0.5},
        {"inputBleedColorMatrixSaturation", 1LL},
        {"inputBleedColorMatrixFillColor", std::monostate{}},
        {"inputBleedDarkenBlend", p.bleedDarkenBlend},
        {"inputSDRHoldingToneEnabled", 1LL},
        {"inputMaxHeadroom", 9999LL},
        {"inputSDRGradientDistance0", -1LL},
        {"inputSDRGradientDistance1", -0.5},
        {"inputSDRShadowOpacity", 0.12},
    };
    for (const auto& [key, value] : pairs) filter.setValue(key, value);
}

} // namespace

NativeGlassView::NativeGlassView() : mLayer(std::make_shared<NativeLayer>()) { mLayer->className = "layer"; }

void NativeGlassView::setCornerRadius(double radius) {
    if (radius == mCornerRadius) return;
    mCornerRadius = radius;
    mNeedsLayout = true;
}

void NativeGlassView::setParams(const NativeGlassParams& params) {
    if (params == mParams) return;
    mParams = params;
    // The former layers stay under mLayer after this reset; build removes them at the next layout
    // with a usable size.
    mTree.reset();
    mNeedsLayout = true;
}

void NativeGlassView::setFrameSize(Size size) {
    if (size == mFrameSize) return;
    mFrameSize = size;
    mNeedsLayout = true;
}

void NativeGlassView::layout() {
    // Cleared before the size check, so an empty view is not laid out over and over; a later
    // change of size raises the flag again.
    mNeedsLayout = false;
    const double w = mFrameSize.width, h = mFrameSize.height;
    // Written as negated comparisons so that a NaN size is turned away along with zero and
    // negative ones.
    if (!(w > 0) || !(h > 0)) return;
    // A corner can't exceed half of either side: a radius of 24 on a 100 by 30 frame becomes 15.
    const double r = std::min({mCornerRadius, w / 2, h / 2});
    // The radius is compared with the one last applied, so small changes add up: from 24, a step
    // to 24.04 is ignored, but a further one to 24.08 moves the tree.
    if (!mTree) build(w, h, r);
    else if (mTree->size != Size{w, h} || std::abs(mTree->radius - r) > 0.05) move(w, h, r);
}

void NativeGlassView::build(double w, double h, double r) {
    // Emptied before the availability check, so when the material can't be made the view holds no
    // layers; mTree stays unset and the next layout tries again.
    mLayer->sublayers.clear();
    const auto glassFilter = NativeGlass::makeFilter("glassBackground");
    if (!NativeGlass::isAvailable() || !NativeGlass::element() || !NativeGlass::backdrop() || !NativeGlass::sdf() ||
        !NativeGlass::outputEffect() || !glassFilter)
        return;
    ++mBuildCount;
    const Rect bounds{0, 0, w, h};

    auto element = NativeGlass::element()->make();
    element->anchorPoint = {0, 0};
    element->setValue("gradientOvalization", 0.5);
    element->setValue("mode", std::string("bounds"));
    element->setValue("operation", std::string("union"));
    if (NativeGlass::elementDelegate()) element->hasDelegateClass = true;
    // Of all the layers here only the element carries the corner radius, so move has a single
    // radius to update.
    element->cornerRadius = r;
    element->bounds = bounds;
    element->position = {0, 0};

    auto container = std::make_shared<NativeLayer>();
    container->className = "layer";
    container->anchorPoint = {0, 0};
    container->bounds = bounds;
    container->sublayers = {element};

    auto backdrop = NativeGlass::backdrop()->make();
    backdrop->anchorPoint = {0, 0};
    backdrop->bounds = bounds;
    backdrop->name = "@0";
    backdrop->setValue("allowsGroupOpacity", false);
    backdrop->setValue("tracksLuma", true);
    backdrop->setValue("allowsFilteredLuma", true);
    backdrop->setValue("windowServerAware", true);
    backdrop->setValue("scale", 1LL);

    auto field = NativeGlass::sdf()->make();
    field->anchorPoint = {0, 0};
    field->bounds = bounds;
    field->name = "@0";
    field->setValue("smoothness", mParams.sdfSmoothness);
    field->effect = NativeGlass::outputEffect()->make();
    field->effect->setValue("minimum", -1000LL);
    field->effect->setValue("maximum", 1LL);

    field->sublayers = {container};
    backdrop->sublayers = {field};
    configureGlassBackground(*glassFilter, mParams);
    backdrop->filters = {glassFilter};

    std::shared_ptr<NativeLayer> root;
    // The root owns the backdrop through its sublayers, and the backdrop refers back through a
    // weak delegate, so the two don't keep each other alive. Without a wrapper class a plain layer
    // takes its place and no delegate is set.
    if (NativeGlass::wrapper()) {
        root = NativeGlass::wrapper()->make();
        root->setValue("allowsGroupOpacity", false);
        backdrop->delegate = root;
    } else {
        root = std::make_shared<NativeLayer>();
        root->className = "layer";
    }
    root->anchorPoint = {0, 0};
    root->bounds = bounds;
    root->sublayers = {backdrop};

    std::vector<std::shared_ptr<NativeLayer>> highlights;
    // The second highlight is turned half a circle from the first: an angle of 0.5 gives about
    // 3.64 for the other. One that can't be made is left out, so the list may end up empty.
    for (const auto& [name, angle] : {std::pair{std::string("@1"), mParams.highlightAngle},
                                      std::pair{std::string("@2"), mParams.highlightAngle + std::numbers::pi}}) {
        if (auto highlight = makeHighlight(name, angle, w, h, element)) {
            root->sublayers.push_back(highlight);
            highlights.push_back(highlight);
        }
    }
    mLayer->sublayers.push_back(root);
    // Keeps the size and the clamped radius just used, which layout compares against on the next
    // pass.
    mTree = Tree{root, backdrop, field, container, element, highlights, {w, h}, r};
}

// Returns null when one of the three classes it needs is missing; the vibrant filter is optional
// and simply left off.
std::shared_ptr<NativeLayer> NativeGlassView::makeHighlight(const std::string& name, double angle, double w, double h,
                                                            const std::shared_ptr<NativeLayer>& element) {
    if (!NativeGlass::sdf() || !NativeGlass::highlightEffect() || !NativeGlass::portal()) return nullptr;
    auto layer = NativeGlass::sdf()->make();
    // Starting at minus half the size puts the layer's own origin in its middle: 200 by 80 spans
    // -100 to 100 and -40 to 40.
    layer->bounds = {-w / 2, -h / 2, w, h};
    layer->anchorPoint = {0, 0};
    layer->name = name;
    layer->setValue("smoothness", h * 0.25);
    layer->effect = NativeGlass::highlightEffect()->make();
    layer->effect->setValue("amount", mParams.highlightAmount);
    layer->effect->setValue("angle", angle);
    layer->effect->setValue("color", Color::white());
    layer->effect->setValue("curvature", mParams.highlightCurvature);
    layer->effect->setValue("height", mParams.highlightHeight);
    layer->effect->setValue("spread", mParams.highlightSpread);
    if (auto vibrant = NativeGlass::makeFilter("vibrantColorMatrix")) {
        vibrant->setValue("inputColorMatrix", NativeGlass::vibrantMatrix());
        layer->filters = {vibrant};
    }
    auto portal = NativeGlass::portal()->make();
    portal->setValue("sourceLayer", element);
    layer->sublayers.push_back(portal);
    return layer;
}

// Changes geometry in place and keeps the filters, effects and portals as built. Values derived
// from the size must be set again here: the highlight smoothness is a quarter of the height, so
// growing from 80 to 120 takes it from 20 to 30.
void NativeGlassView::move(double w, double h, double r) {
    Tree& tree = *mTree;
    const Rect bounds{0, 0, w, h};
    tree.root->bounds = bounds;
    tree.backdrop->bounds = bounds;
    tree.field->bounds = bounds;
    tree.container->bounds = bounds;
    tree.element->bounds = bounds;
    tree.element->cornerRadius = r;
    for (auto& highlight : tree.highlights) {
        highlight->bounds = {-w / 2, -h / 2, w, h};
        highlight->setValue("smoothness", h * 0.25);
    }
    tree.size = {w, h};
    tree.radius = r;
}

} // namespace tessaly
