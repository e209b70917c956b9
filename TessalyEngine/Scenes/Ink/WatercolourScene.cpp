/*
 * Gives the shared ink fluid its watercolour form: pigment on paper instead of light on a dark
 * backdrop. The descriptor and style go to the base constructor, while look() turns the current
 * option values into grain, edge strength and paper colour whenever a snapshot is filled.
 */
#include "TessalyEngine/Scenes/Ink/WatercolourScene.hpp"

#include "TessalyEngine/Scenes/Common/SceneNumber.hpp"
#include "TessalyEngine/Scenes/Common/SceneOptions.hpp"

namespace tessaly {
namespace {

using Option = SceneDescriptor::Option;
using Kind = SceneDescriptor::Option::Kind;

} // namespace

const SceneDescriptor& WatercolourScene::descriptor() {
    static const SceneDescriptor descriptor = [] {
        SceneDescriptor d{.id = "watercolour",
                          .title = "Watercolour",
                          .blurb = "Wet paint on paper: the pointer pushes it around and the "
                                   "colours mix like real watercolour."};
        std::vector<Option> options = {
            colourOption("pigments", "Paints", Kind::palette, "#1f5aa6,#d6402b,#e9b123,#2e8a63",
                         {{"#1f5aa6,#d6402b,#e9b123,#2e8a63", "Primary"},
                          {"#4b6c9e,#9ab6c9,#c98a8a,#e3c5a6", "Dusk"},
                          {"#2f6b4f,#7fa36b,#c9b458,#8a5a3c", "Forest"}},
                         false),
            colourOption("paper", "Paper", Kind::colour, "#f3eee3",
                         {{"#f3eee3", "Cotton"},
                          {"#fbfaf7", "White"},
                          {"#e6dccb", "Old Paper"},
                          {"#dcd3c0", "Kraft"}},
                         false),
            colourOption("grain", "Paper Grain", Kind::amount, "0.5",
                         {{"0", "Smooth"}, {"0.5", "Cold Pressed"}, {"1", "Rough"}}, true),
            colourOption("edges", "Dark Edges", Kind::amount, "0.6",
                         {{"0", "None"}, {"0.6", "Some"}, {"1", "Strong"}}, true),
        };
        // The flow default is changed before the move, as the entry is moved from afterwards. The
        // list is this scene's own copy, so the neon scene keeps its default.
        for (auto& shared : sharedOptions("64")) {
            if (shared.id == "flow") shared.defaultValue = "calm";
            options.push_back(std::move(shared));
        }
        d.options = std::move(options);
        // Each palette is paired with a paper from the choices above, and the keys must match the
        // option ids. Sumi Ink also sets edges to 0.8, which lies between the listed choices.
        d.presets = std::vector<SceneDescriptor::Preset>{
            {"primary", "Primary",
             {{"pigments", "#1f5aa6,#d6402b,#e9b123,#2e8a63"}, {"paper", "#f3eee3"}}},
            {"dusk", "Dusk",
             {{"pigments", "#4b6c9e,#9ab6c9,#c98a8a,#e3c5a6"}, {"paper", "#fbfaf7"}}},
            {"forest", "Forest",
             {{"pigments", "#2f6b4f,#7fa36b,#c9b458,#8a5a3c"}, {"paper", "#e6dccb"}}},
            {"ink", "Sumi Ink",
             {{"pigments", "#1b1d22,#3b4250,#6b7385"}, {"paper", "#dcd3c0"}, {"edges", "0.8"}}},
        };
        return d;
    }();
    return descriptor;
}

// The pigment medium makes ink values absorbances, which the display darkens the paper with. Curls
// are 0.35 against the neon scene's 1, and coloursOption must name the palette option, here
// "pigments".
const InkScene::Style& WatercolourScene::inkStyle() {
    static const Style style{.medium = Style::Medium::pigment,
                             .coloursOption = "pigments",
                             .cell = 4.0,
                             .dyeCell = 1.5,
                             .fade = 0.025f,
                             .inkPerStep = 0.2f,
                             .inkPerClick = 1.6f,
                             .curls = 0.35f};
    return style;
}

WatercolourScene::WatercolourScene(double width, double height,
                                   const SceneOptionValues& options, std::uint64_t seed,
                                   SceneClock clock)
    : InkScene(inkStyle(), descriptor(), width, height, options, seed, std::move(clock)) {}

// Falls back to the descriptor's default. The shader scales pigment by 1 + grain * (1.1 * tooth +
// 0.3 * fibres), both within 0.5 of zero, so 0.5 varies it between about 0.65 and 1.35, and 0
// leaves it even.
double WatercolourScene::grain() const {
    return SceneNumber::read(option("grain")).value_or(0.5);
}

// At 0.6 a full rim and inner edge multiply the pigment by 1 + 0.6 * (1.3 + 0.5) = 2.08; 0 adds no
// darkening.
double WatercolourScene::edges() const {
    return SceneNumber::read(option("edges")).value_or(0.6);
}

SceneColor WatercolourScene::paper() const {
    return SceneOptions::colour(options(), "paper", "#f3eee3");
}

// Paper has one flat colour, so it fills both centre and edge; the watercolour shader reads only
// the centre. Grain must come before edges in the amounts.
void WatercolourScene::look(InkSnapshot& snapshot) const {
    snapshot.amounts = {grain(), edges()};
    snapshot.centre = paper();
    snapshot.edge = paper();
}

} // namespace tessaly
