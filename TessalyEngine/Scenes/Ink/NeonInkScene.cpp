/*
 * Gives the shared ink fluid its neon form: the options and presets offered to the user, the ink
 * settings, and the look handed to the display. The descriptor and style are built once and passed
 * to the base constructor, which does the rest. Nothing is cached here, so look() reads the
 * current options each time it fills a snapshot.
 */
#include "TessalyEngine/Scenes/Ink/NeonInkScene.hpp"

#include "TessalyEngine/Scenes/Common/SceneNumber.hpp"

namespace tessaly {
namespace {

using Option = SceneDescriptor::Option;
using Kind = SceneDescriptor::Option::Kind;

} // namespace

const SceneDescriptor& NeonInkScene::descriptor() {
    static const SceneDescriptor descriptor = [] {
        SceneDescriptor d{.id = "neon-ink",
                          .title = "Neon Ink",
                          .blurb = "Stir glowing ink with the pointer and it swirls into marbled "
                                   "light. Click for a burst of new colour."};
        std::vector<Option> options = {
            colourOption("colours", "Colours", Kind::palette, "#ff2bd6,#7a3cff,#22c8ff,#2dffc0",
                         {{"#ff2bd6,#7a3cff,#22c8ff,#2dffc0", "Neon"},
                          {"#ff5a1f,#ffb020,#ff2d55,#ffd9a0", "Ember"},
                          {"#00ffa3,#00b3ff,#7d5cff,#c6ff4d", "Aurora"}},
                         false),
            colourOption("backdrop", "Background", Kind::background, "gradient:#0d0a24,#020108",
                         {{"gradient:#0d0a24,#020108", "Midnight"},
                          {"solid:#000000", "Black"},
                          {"gradient:#08161c,#010405", "Deep Sea"},
                          {"gradient:#1a0b14,#050103", "Plum"}},
                         false),
            colourOption("glow", "Glow", Kind::amount, "0.6",
                         {{"0.25", "Soft"}, {"0.6", "Glowing"}, {"1", "Blazing"}}, true),
            colourOption("sheen", "Marbled Light", Kind::amount, "0.4",
                         {{"0", "None"}, {"0.4", "Some"}, {"1", "Lots"}}, true),
        };
        // The list comes back by value, so its entries can be moved out; they follow the scene's
        // own options, and 56 is the brush default.
        for (auto& shared : sharedOptions("56")) options.push_back(std::move(shared));
        d.options = std::move(options);
        // Keys must match the option ids above. Moonlight's glow of 0.4 is not a listed choice but
        // lies on the 0.05 steps of an amount.
        d.presets = std::vector<SceneDescriptor::Preset>{
            {"neon", "Neon",
             {{"colours", "#ff2bd6,#7a3cff,#22c8ff,#2dffc0"},
              {"backdrop", "gradient:#0d0a24,#020108"}}},
            {"ember", "Ember",
             {{"colours", "#ff5a1f,#ffb020,#ff2d55,#ffd9a0"},
              {"backdrop", "gradient:#1a0b14,#050103"}}},
            {"aurora", "Aurora",
             {{"colours", "#00ffa3,#00b3ff,#7d5cff,#c6ff4d"},
              {"backdrop", "gradient:#08161c,#010405"}}},
            {"mono", "Moonlight",
             {{"colours", "#e8f0ff,#8fb4ff,#c9d6ff"},
              {"backdrop", "solid:#000000"},
              {"glow", "0.4"}}},
        };
        return d;
    }();
    return descriptor;
}

// Static because the base keeps pointers to style and descriptor. coloursOption must equal the
// palette option's id. Dye cells are finer than velocity cells: 600 points span 400 of the former
// but 150 of the latter.
const InkScene::Style& NeonInkScene::inkStyle() {
    static const Style style{.medium = Style::Medium::light,
                             .coloursOption = "colours",
                             .cell = 4.0,
                             .dyeCell = 1.5,
                             .fade = 0.035f,
                             .inkPerStep = 0.16f,
                             .inkPerClick = 1.4f,
                             .curls = 1.0f};
    return style;
}

NeonInkScene::NeonInkScene(double width, double height, const SceneOptionValues& options,
                           std::uint64_t seed, SceneClock clock)
    : InkScene(inkStyle(), descriptor(), width, height, options, seed, std::move(clock)) {}

// The fallback repeats the descriptor's default, so change both together. In the shader, 0.6 caps
// the halo's added light at 0.6 * 0.75 = 0.45.
double NeonInkScene::glow() const { return SceneNumber::read(option("glow")).value_or(0.6); }

double NeonInkScene::sheen() const { return SceneNumber::read(option("sheen")).value_or(0.4); }

// A missing or unparsable option falls through to the default gradient, which is dereferenced
// unchecked and so must stay parsable.
SceneBackground NeonInkScene::backdrop() const {
    const auto value = option("backdrop");
    if (value)
        if (auto parsed = SceneBackground::parsing(*value)) return *parsed;
    return *SceneBackground::parsing("gradient:#0d0a24,#020108");
}

// The order of the amounts matters: the neon display takes glow first, then sheen.
void NeonInkScene::look(InkSnapshot& snapshot) const {
    const SceneBackground back = backdrop();
    snapshot.amounts = {glow(), sheen()};
    snapshot.centre = back.centre;
    snapshot.edge = back.edge;
}

} // namespace tessaly
