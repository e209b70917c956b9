#pragma once

#include "TessalyEngine/Scenes/InteractiveScene.hpp"
#include "TessalyEngine/Scenes/SceneConsumption.hpp"
#include "TessalyEngine/Scenes/SceneDescriptor.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tessaly::platform {
class MainLoop;
}

namespace tessaly {

// The clock of scenes hosted on `loop`: its now(). The loop must outlive the scenes.
SceneClock sceneClock(const platform::MainLoop& loop);

// A native scene type as the registry holds it: its descriptor, its type-level properties and its
// constructor. Made from a scene class with SceneType::of<Scene>().
struct SceneType {
    using Descriptor = const SceneDescriptor& (*)();
    using Constructor = std::shared_ptr<InteractiveScene> (*)(double width, double height,
                                                              const SceneOptionValues& options,
                                                              std::uint64_t seed, SceneClock clock);

    Descriptor descriptor = nullptr;
    bool wakesByItself = InteractiveScene::wakesByItself;
    bool needsMultisampling = InteractiveScene::needsMultisampling;
    double renderScaleLimit = InteractiveScene::renderScaleLimit;
    // Builds the scene with the options given as they are; make() resolves them first.
    Constructor construct = nullptr;

    template <typename Scene> static SceneType of() {
        return {.descriptor = [] () -> const SceneDescriptor& { return Scene::descriptor(); },
                .wakesByItself = Scene::wakesByItself,
                .needsMultisampling = Scene::needsMultisampling,
                .renderScaleLimit = Scene::renderScaleLimit,
                .construct = [](double width, double height, const SceneOptionValues& options,
                                std::uint64_t seed,
                                SceneClock clock) -> std::shared_ptr<InteractiveScene> {
                    if constexpr (std::is_constructible_v<Scene, double, double,
                                                          const SceneOptionValues&, std::uint64_t,
                                                          SceneClock>)
                        return std::make_shared<Scene>(width, height, options, seed, std::move(clock));
                    else
                        return std::make_shared<Scene>(width, height, options, seed);
                }};
    }

    // Resolves `options` against the descriptor (one accepted value per option, defaults
    // elsewhere, unknown ids dropped) and constructs the scene on its host's clock.
    std::shared_ptr<InteractiveScene> make(double width, double height,
                                           const SceneOptionValues& options, std::uint64_t seed,
                                           SceneClock clock) const;
};

// The registry of native scene types, looked up by descriptor id. Main thread only.
namespace NativeScenes {

// The native scene ids in registry order. Scene types are listed in `all()` in this order.
inline constexpr std::array<std::string_view, 14> ids = {
    "dice",       "fogged-glass", "neon-ink", "watercolour", "liquify",
    "rain-puddle", "firefly-meadow", "zen-garden", "leaf-wind", "black-hole",
    "cosmos",     "petals",       "ribbons",  "waves"};

// The registered scene types in the order of `ids`; built once on first use, never changed.
const std::vector<SceneType>& all();
// The first type whose descriptor id equals `id` exactly, or null.
const SceneType* typeFor(std::string_view id);
// A new scene of that id with resolved options, or null when no registered type has that id.
std::shared_ptr<InteractiveScene> make(std::string_view id, double width, double height,
                                       const SceneOptionValues& options, std::uint64_t seed,
                                       SceneClock clock);

// The same lookups over a list of types other than the registry's own.
const SceneType* typeFor(std::span<const SceneType> types, std::string_view id);
std::shared_ptr<InteractiveScene> make(std::span<const SceneType> types, std::string_view id,
                                       double width, double height,
                                       const SceneOptionValues& options, std::uint64_t seed,
                                       SceneClock clock);

// The measured energy use of each native scene, by id; built once on first use.
const std::map<std::string, SceneConsumption>& measured();

} // namespace NativeScenes
} // namespace tessaly
