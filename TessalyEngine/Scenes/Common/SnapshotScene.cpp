/*
 * Sizes are clamped and options resolved on the way in, so the readers work on values already
 * normalised. Option reads and writes go through SceneOptions. The descriptor is kept by pointer
 * and consulted on each option change, so it must outlive the scene.
 */
#include "TessalyEngine/Scenes/Common/SnapshotScene.hpp"

#include "TessalyEngine/Scenes/Common/SceneOptions.hpp"

namespace tessaly {

SceneBasics::SceneBasics(const SceneDescriptor& descriptor, double width, double height,
                         const SceneOptionValues& options)
    : mDescriptor(&descriptor), mWidth(side(width)), mHeight(side(height)),
      mOptions(descriptor.resolve(options)) {}

bool SceneBasics::takeSize(double width, double height) {
    // Clamping comes before the comparison: going from 0.2 to 0.7 is no change, as both count as
    // 1, and a NaN becomes 1 instead of comparing unequal every time.
    width = side(width);
    height = side(height);
    if (width == mWidth && height == mHeight) return false;
    mWidth = width;
    mHeight = height;
    return true;
}

bool SceneBasics::takeOption(const std::string& id, const std::string& value) {
    return SceneOptions::change(mOptions, *mDescriptor, id, value);
}

std::optional<std::string> SceneBasics::option(std::string_view id) const {
    return SceneOptions::text(mOptions, id);
}

bool SceneBasics::optionIs(std::string_view id, std::string_view value) const {
    const auto found = mOptions.find(std::string(id));
    return found != mOptions.end() && found->second == value;
}

double SceneBasics::number(std::string_view id, double fallback) const {
    return SceneOptions::number(mOptions, id, fallback);
}

SceneColor SceneBasics::colour(std::string_view id, std::string_view fallback) const {
    return SceneOptions::colour(mOptions, id, fallback);
}

} // namespace tessaly
