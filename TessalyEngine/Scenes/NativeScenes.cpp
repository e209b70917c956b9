/*
 * Builds the list of native scene types and creates scenes from it by id. The first call of all()
 * registers the types, sorts them by their place in NativeScenes::ids and checks that no two share
 * a place; later calls return that same list. The lookups by id alone pass this list to the
 * overloads that take a span, so both forms search in the same way. Creating a scene goes from the
 * id to its SceneType, whose make() settles the options before the constructor runs. The table of
 * measurements stands apart and is joined to the types only by the id text.
 */
#include "TessalyEngine/Scenes/NativeScenes.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Verify.hpp"
#include "TessalyEngine/Scenes/Dice/DiceScene.hpp"
#include "TessalyEngine/Scenes/Ink/NeonInkScene.hpp"
#include "TessalyEngine/Scenes/Ink/WatercolourScene.hpp"
#include "TessalyEngine/Scenes/Leaves/LeafWindScene.hpp"
#include "TessalyEngine/Scenes/Picture/FireflyMeadowScene.hpp"
#include "TessalyEngine/Scenes/Picture/FoggedGlassScene.hpp"
#include "TessalyEngine/Scenes/Picture/LiquifyScene.hpp"
#include "TessalyEngine/Scenes/Picture/RainPuddleScene.hpp"
#include "TessalyEngine/Scenes/Silk/PetalsScene.hpp"
#include "TessalyEngine/Scenes/Silk/RibbonsScene.hpp"
#include "TessalyEngine/Scenes/Silk/WavesScene.hpp"
#include "TessalyEngine/Scenes/Space/BlackHoleScene.hpp"
#include "TessalyEngine/Scenes/Space/CosmosScene.hpp"
#include "TessalyEngine/Scenes/Zen/ZenGardenScene.hpp"

#include <algorithm>

namespace tessaly {
namespace {

// Every native scene type that is built. Each is registered here once; all() puts them in the
// order of NativeScenes::ids.
std::vector<SceneType> registeredTypes() {
    // The order of these calls doesn't matter, since orderedTypes() sorts the result. A new scene
    // needs a line here and its id in NativeScenes::ids; with the line alone, positionOf() fails
    // its check when the list is first built.
    std::vector<SceneType> types;
    types.push_back(SceneType::of<NeonInkScene>());
    types.push_back(SceneType::of<WatercolourScene>());
    types.push_back(SceneType::of<ZenGardenScene>());
    types.push_back(SceneType::of<LeafWindScene>());
    types.push_back(SceneType::of<PetalsScene>());
    types.push_back(SceneType::of<RibbonsScene>());
    types.push_back(SceneType::of<WavesScene>());
    types.push_back(SceneType::of<DiceScene>());
    types.push_back(SceneType::of<BlackHoleScene>());
    types.push_back(SceneType::of<CosmosScene>());
    // Scenes drawn over a picture.
    types.push_back(SceneType::of<FoggedGlassScene>());
    types.push_back(SceneType::of<LiquifyScene>());
    types.push_back(SceneType::of<RainPuddleScene>());
    types.push_back(SceneType::of<FireflyMeadowScene>());
    return types;
}

// The index of the type's id in NativeScenes::ids, used as its sort key: "dice" gives 0 and
// "neon-ink" gives 2. The id must be in that array, because end() would otherwise turn into an
// index one past the last place.
std::size_t positionOf(const SceneType& type) {
    const auto& ids = NativeScenes::ids;
    const auto found = std::find(ids.begin(), ids.end(), type.descriptor().id);
    platform::verify(found != ids.end(), "a native scene type has an id outside the registry");
    return static_cast<std::size_t>(found - ids.begin());
}

// Checks that ids are unique, but not that every id has a type: an id without one just leaves the
// list shorter, and typeFor() then gives null for it.
std::vector<SceneType> orderedTypes() {
    auto types = registeredTypes();
    // Each comparison looks both positions up again, which is cheap enough for a short list that
    // is sorted once. The check in positionOf() runs from here.
    std::stable_sort(types.begin(), types.end(), [](const SceneType& a, const SceneType& b) {
        return positionOf(a) < positionOf(b);
    });
    // Sorting has put equal positions side by side, so comparing neighbours finds every duplicate:
    // positions 0, 1, 1, 2 fail at i = 2. Starting at 1 also keeps an empty list from being read.
    for (std::size_t i = 1; i < types.size(); ++i)
        platform::verify(positionOf(types[i - 1]) != positionOf(types[i]),
                         "two native scene types share an id");
    return types;
}

} // namespace

// The closure keeps a reference to the loop and reads the time at each call, so copies of the
// clock all follow the same loop.
SceneClock sceneClock(const platform::MainLoop& loop) {
    return [&loop] { return loop.now(); };
}

// Needs both function pointers set; they are null in a default-made SceneType, while
// SceneType::of() fills them in.
std::shared_ptr<InteractiveScene> SceneType::make(double width, double height,
                                                  const SceneOptionValues& options,
                                                  std::uint64_t seed, SceneClock clock) const {
    return construct(width, height, descriptor().resolve(options), seed, std::move(clock));
}

namespace NativeScenes {

const std::vector<SceneType>& all() {
    // Initialised on the first call, so a failed registry check shows up then and not at program
    // start. The vector never changes afterwards, which keeps the pointers typeFor() hands out
    // valid.
    static const std::vector<SceneType> types = orderedTypes();
    return types;
}

const SceneType* typeFor(std::string_view id) { return typeFor(all(), id); }

std::shared_ptr<InteractiveScene> make(std::string_view id, double width, double height,
                                       const SceneOptionValues& options, std::uint64_t seed,
                                       SceneClock clock) {
    return make(all(), id, width, height, options, seed, std::move(clock));
}

// The pointer leads into the caller's own list and lasts only as long as those elements stay in
// place. An empty list gives null, and if ids repeat, the first match wins.
const SceneType* typeFor(std::span<const SceneType> types, std::string_view id) {
    for (const SceneType& type : types)
        if (type.descriptor().id == id) return &type;
    return nullptr;
}

std::shared_ptr<InteractiveScene> make(std::span<const SceneType> types, std::string_view id,
                                       double width, double height,
                                       const SceneOptionValues& options, std::uint64_t seed,
                                       SceneClock clock) {
    const SceneType* type = typeFor(types, id);
    // An unknown id ends here, before the options are resolved or the clock is moved on.
    if (!type) return nullptr;
    return type->make(width, height, options, seed, std::move(clock));
}

// Nothing compares these keys with NativeScenes::ids, so a misspelt one would only make a lookup
// by the scene's id find no row. The values in a row go by position. Where the text gives
// percentages for both use and the default, as for "fogged-glass", the third value is the one in
// use: 4.3, not 0.5.
const std::map<std::string, SceneConsumption>& measured() {
    static const std::map<std::string, SceneConsumption> table = {
        {"dice",
         {41, 0, 4.9,
          "MacBook Pro M5 Pro, 23 dice, Automatic on power (60 fps, 0.1 ms of GPU a frame)", 0.6}},
        {"fogged-glass",
         {40, 0, 4.3,
          "MacBook Pro M5 Pro, 1800×1169 at 1.5×, Automatic on power; default (drops Now and "
          "Then) 0.5% over 3 min, back to 59 MB between bursts; wiping 4.3%; wiping 0.5 ms of "
          "GPU a frame at 60 fps",
          3.1}},
        {"neon-ink",
         {46, 0, 2.1,
          "MacBook Pro M5 Pro, 1800×1169 at 1.5×, Automatic on power; stirring the whole screen "
          "without a pause (30 fps, fluid on the GPU: 1.1 ms a frame)",
          3.3}},
        {"watercolour",
         {47, 0, 1.9,
          "MacBook Pro M5 Pro, 1800×1169 at 1.5×, Automatic on power; stirring the whole screen "
          "without a pause (30 fps, fluid on the GPU: 1.3 ms a frame)",
          3.9}},
        {"liquify",
         {39, 0, 3,
          "MacBook Pro M5 Pro, 1800×1169 at 1.5×, Automatic on power, Floating Island; smearing "
          "without a pause; 0.07 ms of GPU a frame at 60 fps",
          0.4}},
        {"rain-puddle",
         {40, 0, 3.3,
          "MacBook Pro M5 Pro, 1800×1169 at 1.5×, Automatic on power, Vending Machines; default "
          "(Showers) 0.7% over 3 min, back to 59 MB between showers; stirring without a pause "
          "3.3% (30 fps); 0.1 ms of GPU a frame at 30 fps",
          0.3}},
        {"firefly-meadow",
         {42, 0, 2.1,
          "MacBook Pro M5 Pro, Automatic on power; following the pointer for 15 s (30 fps, 0.5 ms "
          "of GPU a frame); default (Now and Then) averages 0.25% and stays under 90 MB 78% of 3 "
          "min",
          1.5}},
        {"zen-garden",
         {43, 0, 3,
          "MacBook Pro M5 Pro, Automatic on power; raking with the pointer for 15 s; the "
          "photographed rocks and sand stay loaded; 1.4 ms of GPU a frame at 60 fps",
          8.2}},
        {"leaf-wind",
         {36, 0, 2.8,
          "MacBook Pro M5 Pro, Automatic on power; sweeping with the pointer for 15 s; the "
          "photographed leaves and ground stay loaded; 1.3 ms of GPU a frame at 60 fps",
          8}},
        {"black-hole",
         {28, 0, 6.6,
          "MacBook Pro M5 Pro, Automatic on power; flying around with the pointer for 14 s (60 "
          "fps, 2.7 ms of GPU a frame); 39 MB once it has moved",
          16}},
        {"cosmos",
         {23, 0, 3.6,
          "MacBook Pro M5 Pro, Automatic on power; flying around with the pointer for 14 s (60 "
          "fps, 1.6 ms of GPU a frame at 1.25×); the photographed galaxy stays loaded",
          9.4}},
        {"petals",
         {10, 0, 3.8,
          "MacBook Pro M5 Pro, Automatic on power; pushed with the pointer for 12 s (60 fps, 1.4 "
          "ms of GPU a frame at 1.25×)",
          8.6}},
        {"ribbons",
         {10, 0, 3,
          "MacBook Pro M5 Pro, Automatic on power; pushed with the pointer for 12 s (60 fps, 1.6 "
          "ms of GPU a frame at 1.25×)",
          9.8}},
        {"waves",
         {10, 0, 4.4,
          "MacBook Pro M5 Pro, Automatic on power; pushed with the pointer for 12 s (60 fps, 1.6 "
          "ms of GPU a frame at 1.25×)",
          9.3}},
    };
    return table;
}

} // namespace NativeScenes
} // namespace tessaly
