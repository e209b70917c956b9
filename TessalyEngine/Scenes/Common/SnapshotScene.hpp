#pragma once

#include "TessalyEngine/Scenes/InteractiveScene.hpp"
#include "TessalyEngine/Scenes/SceneColor.hpp"
#include "TessalyEngine/Scenes/SceneDescriptor.hpp"
#include "TessalyEngine/Scenes/SceneRenderer.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaly {

// The size and option values every scene keeps alike. A side under one point (or not a number)
// counts as one point; options are resolved against the descriptor when made and change only to
// values it accepts.
class SceneBasics {
public:
    SceneBasics(const SceneDescriptor& descriptor, double width, double height,
                const SceneOptionValues& options);

    double width() const { return mWidth; }
    double height() const { return mHeight; }
    double aspect() const { return mWidth / mHeight; }
    const SceneOptionValues& options() const { return mOptions; }

    // Takes a new size; true when it differs from the one kept.
    bool takeSize(double width, double height);
    // Stores an accepted value that differs from the one kept; true when stored.
    bool takeOption(const std::string& id, const std::string& value);

    // Readers of the option values.
    std::optional<std::string> option(std::string_view id) const;
    bool optionIs(std::string_view id, std::string_view value) const;
    double number(std::string_view id, double fallback) const;
    SceneColor colour(std::string_view id, std::string_view fallback) const;

    // A side as kept: at least one point.
    static double side(double points) { return points >= 1 ? points : 1; }

private:
    const SceneDescriptor* mDescriptor;
    double mWidth;
    double mHeight;
    SceneOptionValues mOptions;
};

// A scene that hands its renderer a plain value, `Snapshot`, and keeps its state to itself. Size
// and option changes go through SceneBasics; the scene hears of them through resized() and
// optionChanged(). Main thread only.
template <class Snapshot> class SnapshotScene : public InteractiveScene, public SceneBasics {
public:
    // What the renderer needs to draw the scene as it is now. Lists in it may point into the
    // scene: they stay valid until the scene next changes.
    virtual Snapshot snapshot() const = 0;

    void resize(double width, double height) final {
        const double oldWidth = this->width(), oldHeight = this->height();
        if (takeSize(width, height)) resized(oldWidth, oldHeight);
    }
    bool setOption(const std::string& id, const std::string& value) final {
        return takeOption(id, value) && optionChanged(id);
    }

protected:
    SnapshotScene(const SceneDescriptor& descriptor, double width, double height,
                  const SceneOptionValues& options)
        : SceneBasics(descriptor, width, height, options) {}

    // The size changed from the one given.
    virtual void resized(double oldWidth, double oldHeight) {}
    // The option took a new value; true when the scene's look may have changed.
    virtual bool optionChanged(const std::string& id) { return true; }
};

// The renderer of the scenes of type `Scene`: it draws each from the scene's snapshot, and does
// nothing for a scene of another type.
template <class Scene> class SnapshotRenderer : public SceneRenderer {
public:
    using Snapshot = decltype(std::declval<const Scene&>().snapshot());

    void prepare(InteractiveScene& scene, platform::CommandBuffer& commandBuffer,
                 platform::Size pixelSize) final {
        if (auto* drawn = dynamic_cast<Scene*>(&scene))
            prepareFrame(*drawn, drawn->snapshot(), commandBuffer, pixelSize);
    }
    void draw(InteractiveScene& scene, platform::RenderCommandEncoder& encoder,
              platform::Size pixelSize) final {
        if (auto* drawn = dynamic_cast<Scene*>(&scene))
            drawFrame(*drawn, drawn->snapshot(), encoder, pixelSize);
    }
    std::optional<std::vector<platform::PixelRect>> changedPlaces(InteractiveScene& scene,
                                                                  platform::Size pixelSize) final {
        if (auto* drawn = dynamic_cast<Scene*>(&scene))
            return changedPlacesOf(*drawn, drawn->snapshot(), pixelSize);
        return std::nullopt;
    }

protected:
    // The scene is passed for what it hands over besides its snapshot (work queued for the GPU)
    // and as the key of the state kept for it.
    virtual void prepareFrame(Scene& scene, const Snapshot& snapshot,
                              platform::CommandBuffer& commandBuffer, platform::Size pixelSize) {}
    virtual void drawFrame(Scene& scene, const Snapshot& snapshot,
                           platform::RenderCommandEncoder& encoder, platform::Size pixelSize) = 0;
    // See SceneRenderer::changedPlaces; anywhere by default.
    virtual std::optional<std::vector<platform::PixelRect>>
    changedPlacesOf(Scene& scene, const Snapshot& snapshot, platform::Size pixelSize) {
        return std::nullopt;
    }
};

} // namespace tessaly
