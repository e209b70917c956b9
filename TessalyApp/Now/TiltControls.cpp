/*
 * Builds the customiser's tilt rows for one scene from the shared tilt settings. The scene id
 * decides the shape: a fluid scene gets no direction row, and a motion sensor adds both the third
 * direction and the shake switch. The hint row is present in every case and is worded from the
 * scene and the current mode. Presses write straight to the settings, which the body observes, so
 * the rows are built again from the new values.
 */
#include "TessalyApp/Now/TiltControls.hpp"

#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassToggle.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Now/SceneOptionControls.hpp"
#include "TessalyApp/Now/TiltSettings.hpp"

#include <algorithm>
#include <map>

namespace tessaly {

using namespace platform;

// An id in this set hides the direction row and words the switch as "Respond to a Shake". A scene
// listed here without a sentence of its own in hint() gets the ink one, as "neon-ink" and
// "watercolour" do.
const std::set<std::string>& TiltControls::fluidScenes() {
    static const std::set<std::string> ids{"neon-ink",   "watercolour", "liquify", "rain-puddle",
                                           "firefly-meadow", "zen-garden", "leaf-wind", "black-hole",
                                           "cosmos",     "petals",      "ribbons", "waves"};
    return ids;
}

std::string TiltControls::title(TiltMode mode) {
    switch (mode) {
    case TiltMode::table: return "Table";
    case TiltMode::fall: return "Fall";
    case TiltMode::followMac: return "Follow Tilt";
    }
    // An enum can hold a value outside its named cases; such a mode gets an empty title.
    return {};
}

// Looks from the most specific text to the most general: the scene's own shake sentence, the
// shared ink sentence, the fogged glass, then the dice by mode. So "petals" reads the same in
// every mode, while "fogged-glass" differs only when following the tilt.
std::string TiltControls::hint(const std::string& sceneID, TiltMode mode) {
    static const std::map<std::string, std::string> shaken{
        {"liquify", "Shake your computer and the picture smooths itself out."},
        {"rain-puddle", "Shake your computer and the water sloshes all over."},
        {"firefly-meadow", "Shake your computer and the fireflies all fly up."},
        {"zen-garden", "Shake your computer and the sand is laid fresh."},
        {"leaf-wind", "Shake your computer and the leaves jump into the air."},
        {"black-hole", "Shake your computer and the whole disk flares up."},
        {"cosmos", "Shake your computer and stars go supernova."},
        {"petals", "Shake your computer and a wave runs through the silk."},
        {"ribbons", "Shake your computer and a wave runs through the silk."},
        {"waves", "Shake your computer and a wave runs through the silk."}};
    if (const auto found = shaken.find(sceneID); found != shaken.end()) return found->second;
    if (fluidScenes().contains(sceneID)) return "Shake your computer and the ink swirls all over.";
    if (sceneID == "fogged-glass")
        return mode == TiltMode::followMac ? "Tilt your computer and the drops run that way."
                                           : "Drops run straight down the glass.";
    switch (mode) {
    case TiltMode::table: return "The dice fall onto the table, seen from above.";
    case TiltMode::fall: return "The dice fall to the bottom of the screen.";
    case TiltMode::followMac: return "Tilt your computer and the dice slide that way.";
    }
    return {};
}

AnyView TiltControls::body(ViewContext& cx) const {
    cx.observe(*tilt);
    const bool fluid = fluidScenes().contains(sceneID);
    std::vector<AnyView> rows;
    if (!fluid) {
        std::vector<TiltMode> offered{TiltMode::table, TiltMode::fall};
        if (tilt->hasSensor()) offered.push_back(TiltMode::followMac);
        const auto found = std::ranges::find(offered, tilt->mode());
        // A mode that is not on offer, such as a stored followMac on a machine without a sensor,
        // shows the first segment and leaves the setting as it is. With Fall current the position
        // is 1.
        const int selected = found == offered.end() ? 0 : int(found - offered.begin());
        std::vector<std::string> titles;
        for (const auto mode : offered) titles.push_back(title(mode));
        rows.push_back(SceneOptionControls::segments("Direction", std::move(titles), selected,
                                                     [tilt = tilt, offered](int index) {
                                                         // The index counts within `offered`, so the handler
                                                         // keeps its own copy of that list, which outlives
                                                         // this call.
                                                         tilt->setMode(offered[std::size_t(index)]);
                                                     }));
    }
    // hint() returns the untranslated sentence; L() looks it up here.
    rows.push_back(Text(L(hint(sceneID, tilt->mode())))
                       .font(Font::system(12))
                       .foreground(Glass::dim)
                       .fixedSize(Axes::vertical));
    if (tilt->hasSensor()) {
        const auto label = fluid ? "Respond to a Shake" : "Shake to Roll";
        const Binding<bool> shake([tilt = tilt] { return tilt->shakeToRoll(); },
                                  [tilt = tilt](const bool& on) { tilt->setShakeToRoll(on); });
        rows.push_back(HStack(VAlign::center, {Text(L(label)).font(Font::system(13)).foreground(Glass::ink), Spacer(),
                                               GlassToggle{.isOn = shake, .label = label}}));
    }
    return VStack(HAlign::leading, 10, std::move(rows));
}

} // namespace tessaly
