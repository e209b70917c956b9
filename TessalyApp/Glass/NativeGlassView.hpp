#pragma once

#include "Platform/Graphics/Geometry.hpp"
#include "TessalyApp/Glass/NativeGlassParams.hpp"
#include "TessalyApp/Glass/NativeLayer.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace tessaly {

// Builds the native glass material as a tree of compositor layers for a rounded rectangle and
// keeps it laid out: built on the first layout with a size, moved on later size or radius
// changes, built again when the parameters change. Without the material it stays empty.
class NativeGlassView {
public:
    struct Tree {
        std::shared_ptr<NativeLayer> root, backdrop, field, container, element;
        std::vector<std::shared_ptr<NativeLayer>> highlights;
        platform::Size size;
        double radius = 0;
    };

    NativeGlassView();

    double cornerRadius() const { return mCornerRadius; }
    void setCornerRadius(double radius);
    const NativeGlassParams& params() const { return mParams; }
    void setParams(const NativeGlassParams& params);
    platform::Size frameSize() const { return mFrameSize; }
    void setFrameSize(platform::Size size);

    bool needsLayout() const { return mNeedsLayout; }
    // Builds or moves the tree for the current size.
    void layout();
    void layoutIfNeeded() {
        if (mNeedsLayout) layout();
    }

    const std::optional<Tree>& tree() const { return mTree; }
    // The view's own layer: holds the tree's root.
    const std::shared_ptr<NativeLayer>& layer() const { return mLayer; }
    // How many times a tree was built (moves do not count).
    int buildCount() const { return mBuildCount; }

private:
    void build(double w, double h, double r);
    void move(double w, double h, double r);
    std::shared_ptr<NativeLayer> makeHighlight(const std::string& name, double angle, double w, double h,
                                               const std::shared_ptr<NativeLayer>& element);

    double mCornerRadius = 24;
    NativeGlassParams mParams = NativeGlassParams::card;
    std::optional<Tree> mTree;
    std::shared_ptr<NativeLayer> mLayer;
    platform::Size mFrameSize;
    bool mNeedsLayout = false;
    int mBuildCount = 0;
};

} // namespace tessaly
