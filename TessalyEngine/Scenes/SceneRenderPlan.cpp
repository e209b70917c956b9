#include "TessalyEngine/Scenes/SceneRenderPlan.hpp"

#include "TessalyEngine/Scenes/NativeScenes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace tessaly::SceneRenderPlan {
namespace {

struct Row {
    std::string_view id;
    SoftwareLimits limits;
};

// Budgets measured one scene at a time with the scenes benchmark on four llvmpipe threads; the
// lowest scales keep each picture free of visible blockiness at 1512 x 982.
constexpr std::array<Row, 14> kSoftwareLimits{{
    {"dice", {1.6e6, 0.75}},
    {"fogged-glass", {1.6e6, 0.75}},
    {"neon-ink", {0.45e6, 0.55}},
    {"watercolour", {0.55e6, 0.55}},
    {"liquify", {1.3e6, 0.75}},
    {"rain-puddle", {1.6e6, 0.75}},
    {"firefly-meadow", {1.6e6, 0.75}},
    {"zen-garden", {1.6e6, 0.75}},
    {"leaf-wind", {0.40e6, 0.5}},
    {"black-hole", {0.38e6, 0.5}},
    {"cosmos", {0.6e6, 0.6}},
    {"petals", {0.72e6, 0.6}},
    {"ribbons", {0.54e6, 0.55}},
    {"waves", {0.6e6, 0.6}},
}};

// A scene without a row of its own: a full-screen frame at 1 pixel per point.
constexpr SoftwareLimits kDefaultLimits{1.6e6, 0.75};

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

} // namespace

bool isSoftwareRasteriser(std::string_view rendererName) {
    // Mesa names its CPU rasterisers "llvmpipe (LLVM …)", "softpipe" and, for the classic one,
    // "Software Rasterizer"; a layered driver over one of them ("zink (llvmpipe …)") names it too.
    // Hardware drivers can name LLVM as their compiler, so that word alone does not count.
    return contains(rendererName, "llvmpipe") || contains(rendererName, "softpipe") ||
           contains(rendererName, "Software Rasterizer");
}

SoftwareLimits softwareLimits(std::string_view sceneID) {
    for (const Row& row : kSoftwareLimits)
        if (row.id == sceneID) return row.limits;
    return kDefaultLimits;
}

int sampleCount(const SceneType& type, int requested, bool software) {
    if (!type.needsMultisampling || software) return 1;
    return std::max(requested, 1);
}

double scale(const SceneType& type, platform::Size points, double maxRenderScale, double baseScale,
             bool software) {
    const double hardware = std::min({type.renderScaleLimit, maxRenderScale, baseScale});
    const double area = points.width * points.height;
    if (!software || !(area > 0)) return hardware;
    const SoftwareLimits limits = softwareLimits(type.descriptor().id);
    const double fits = std::sqrt(limits.pixelBudget / area);
    if (fits >= hardware) return hardware;
    return std::min(hardware, std::max(fits, limits.lowestScale));
}

} // namespace tessaly::SceneRenderPlan
