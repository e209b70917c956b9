/*
 * Builds a pressable key for one weather preset and the texts that describe it. body() puts a
 * lamp, title, weather summary and symbol in a row and hands it to a button, which calls onPress.
 * The key changes nothing itself: whether it is lit and whether its music counts come in through
 * isActive and hasMusic, which the deck sets each time it builds a column.
 */
#include "TessalyApp/Settings/PresetKey.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassKeyStyle.hpp"
#include "TessalyApp/Glass/LED.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/SettingsModels/Station.hpp"

namespace tessaly {

using namespace platform;

// Music wins over the preset's own sound: a preset with both shows the note, and falls back to a
// speaker symbol once hasMusic is false.
std::string PresetKey::symbol() const {
    if (hasMusic) return "music.note";
    return preset.sound.ambient ? "speaker.wave.2" : "speaker.slash";
}

// Starts with how to switch off when the key is lit, then gives mood, weather and sound on a line
// each. The sound line is made from the built-in stations; custom ones are not passed.
std::string PresetKey::tooltip() const {
    std::string text;
    if (isActive) text = L("Press again to switch it off and go back to the weather you had.") + "\n";
    std::string summary = preset.summary();
    // Glass drops without rain add nothing to the line.
    if (preset.rain && preset.glassDrops) summary += " \u00B7 " + L("Drops on the glass");
    return text + L("%@\n%@\nSound: %@", {L(preset.mood), summary, preset.soundSummary(Station::builtIn())});
}

// A lit key's hint tells just how to switch it off; mood, weather and sound are left to the unlit
// one.
std::string PresetKey::accessibilityHint() const {
    if (isActive) return L("Press to switch it off and go back to the weather you had.");
    return L("%@ %@. Sound: %@.", {L(preset.mood), preset.summary(), preset.soundSummary(Station::builtIn())});
}

AnyView PresetKey::body(ViewContext&) const {
    const AnyView label =
        HStack(VAlign::center, 10,
               {
                   LED{.isOn = isActive, .size = 7},
                   VStack(HAlign::leading, 3,
                          {
                              Text(L(preset.title))
                                  .font(Font::system(13, FontWeight::medium))
                                  .foreground(Glass::ink)
                                  .lineLimit(1)
                                  .minimumScaleFactor(0.85),
                              Text(preset.summary())
                                  .font(Font::system(10))
                                  .foreground(Glass::dim)
                                  .lineLimit(1)
                                  .minimumScaleFactor(0.75),
                          }),
                   Spacer(4),
                   Symbol(symbol())
                       .font(Font::system(10, FontWeight::medium))
                       .foreground(isActive ? ShapeStyle(Glass::accent) : ShapeStyle(Glass::dim))
                       .frame({.width = 16})
                       .accessibilityHidden(),
               })
            .padding({.leading = 12, .trailing = 12})
            .frame({.height = kHeight, .maxWidth = kInfinity}, Align::leading());
    AnyView key = Button(label, onPress)
                      .style(GlassKeyStyle{.tone = GlassKeyStyle::Tone::light,
                                           .radius = 10,
                                           .latched = isActive,
                                           .shadow = 0.18,
                                           .rise = 2})
                      .help(tooltip())
                      .accessibilityLabel(L(preset.title))
                      .accessibilityValue(L(isActive ? "On" : "Off"))
                      .accessibilityHint(accessibilityHint());
    // The selected trait is added when lit, besides the On or Off value.
    if (isActive) key = key.accessibilityAddTraits(AccessibilityTraits::selected);
    return key;
}

} // namespace tessaly
