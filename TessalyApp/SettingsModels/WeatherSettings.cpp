/*
 * Loads weather and interface preferences from a defaults store, keeps them in published
 * properties and hands them to the desktop overlay and the preview. The constructor reads the
 * store once; from then on, changes come in through the setters. A setter of a stored value
 * assigns the property, writes its key, then sends `changes`, so a listener finds memory and store
 * already in step. Rain, snow and sky setters call one another to keep the sky apart from falling
 * weather. The two `apply` methods only read state, so a caller has to run them again after a
 * change.
 */
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"

#include "TessalyApp/L.hpp"
#include "TessalyEngine/Overlay/WeatherOverlayController.hpp"
#include "TessalyEngine/Overlay/WeatherPreviewView.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly {

using platform::PropertyList;

namespace {

// Finds the enumerator by comparing the text with each case's raw text, so parsing and writing
// share one table and can't drift apart. The match is exact and case-sensitive; unknown text gives
// an empty result.
template <class Enum, std::size_t N>
std::optional<Enum> fromRaw(const std::array<Enum, N>& cases, std::string_view text,
                            std::string_view (*raw)(Enum)) {
    for (const auto value : cases)
        if (raw(value) == text) return value;
    return std::nullopt;
}

// A finite value clamped into [lower, 1]; anything not finite becomes the lower bound.
double clampValue(double value, double lower) {
    // This test has to come first: NaN compares false with everything and would pass through max
    // and min unchanged, and positive infinity would end up as 1 instead of the lower bound.
    if (!std::isfinite(value)) return lower;
    return std::min(std::max(value, lower), 1.0);
}

std::optional<bool> storedBool(const platform::UserDefaults& defaults, std::string_view key) {
    const auto object = defaults.object(key);
    if (!object) return std::nullopt;
    return object->boolean();
}

std::optional<double> storedNumber(const platform::UserDefaults& defaults, std::string_view key) {
    const auto object = defaults.object(key);
    if (!object) return std::nullopt;
    // A whole number may be held as an integer, so both forms are tried: a stored integer 1 reads
    // as 1.0. Anything else counts as not stored.
    if (const auto real = object->real()) return *real;
    if (const auto integer = object->integer()) return static_cast<double>(*integer);
    return std::nullopt;
}

std::optional<std::string> storedString(const platform::UserDefaults& defaults, std::string_view key) {
    const auto object = defaults.object(key);
    // A missing key and a value of another type look the same to the caller, which then uses its
    // fallback.
    if (!object || !object->string()) return std::nullopt;
    return *object->string();
}

// Reads an enumeration kept as text. A missing key, a value that isn't a string and text that
// `parse` doesn't know all come back empty, so one `value_or` at the call covers the three cases.
template <class Enum>
std::optional<Enum> storedEnum(const platform::UserDefaults& defaults, std::string_view key,
                               std::optional<Enum> (*parse)(std::string_view)) {
    const auto text = storedString(defaults, key);
    if (!text) return std::nullopt;
    return parse(*text);
}

// Gives `storedEnum` a plain function with exactly the signature its pointer parameter takes.
std::optional<WeatherPlacement> placementFromRaw(std::string_view text) {
    return WeatherPlacements::fromRawValue(text);
}

// These strings are the names under which users' values are saved: changing one makes the saved
// value unreachable and the fallback returns. `migratedKeys` spells its keys out again, so the two
// lists have to be kept in step.
constexpr std::string_view kRainOn = "weather.rainOn";
constexpr std::string_view kSnowOn = "weather.snowOn";
constexpr std::string_view kFirefliesOn = "weather.firefliesOn";
constexpr std::string_view kRainAmount = "weather.rainAmount";
constexpr std::string_view kSnowAmount = "weather.snowAmount";
constexpr std::string_view kFirefliesAmount = "weather.firefliesAmount";
constexpr std::string_view kWind = "weather.wind";
constexpr std::string_view kWindowsCatchRain = "weather.windowsCatchRain";
constexpr std::string_view kWindowsCatchSnow = "weather.windowsCatchSnow";
constexpr std::string_view kPlacement = "weather.placement";
constexpr std::string_view kRainKind = "weather.rainKind";
constexpr std::string_view kRainDropSize = "weather.rainDropSize";
constexpr std::string_view kLightningLevel = "weather.lightningLevel";
constexpr std::string_view kGlassDropsOn = "weather.glassDropsOn";
constexpr std::string_view kSnowmanMode = "weather.snowmanMode";
constexpr std::string_view kRealRefraction = "weather.realRefraction";
constexpr std::string_view kFrameRate = "ui.frameRate";
constexpr std::string_view kFrameRateBeforeDisplay = "ui.frameRateBeforeDisplay";
constexpr std::string_view kSelectedWeather = "ui.selectedWeather";
constexpr std::string_view kDarkAppearance = "ui.darkAppearance";
constexpr std::string_view kSkyOn = "sky.on";

} // namespace

// The returned text is what gets stored, so it has to stay fixed even if an enumerator is renamed.
// The return after the switch only serves a value outside the enumeration.
std::string_view rawValue(WeatherKind kind) {
    switch (kind) {
    case WeatherKind::rain: return "rain";
    case WeatherKind::snow: return "snow";
    case WeatherKind::fireflies: return "fireflies";
    }
    return "rain";
}
std::optional<WeatherKind> weatherKindFromRawValue(std::string_view text) {
    // `rawValue` is overloaded; naming the enumeration as template argument fixes the pointer type
    // and so picks the right overload.
    return fromRaw<WeatherKind>(allWeatherKinds, text, &rawValue);
}

std::string_view rawValue(FrameRateMode mode) {
    switch (mode) {
    case FrameRateMode::thirty: return "thirty";
    case FrameRateMode::sixty: return "sixty";
    case FrameRateMode::display: return "display";
    }
    return "thirty";
}
std::optional<FrameRateMode> frameRateModeFromRawValue(std::string_view text) {
    return fromRaw<FrameRateMode>(allFrameRateModes, text, &rawValue);
}

std::string_view rawValue(SnowmanMode mode) {
    switch (mode) {
    case SnowmanMode::off: return "off";
    // The stored text differs from the enumerator because `auto` is a C++ keyword and can't be
    // used as a name.
    case SnowmanMode::automatic: return "auto";
    case SnowmanMode::byHand: return "byHand";
    }
    return "off";
}
std::optional<SnowmanMode> snowmanModeFromRawValue(std::string_view text) {
    return fromRaw<SnowmanMode>(allSnowmanModes, text, &rawValue);
}

std::string_view titleKey(WeatherKind kind) {
    switch (kind) {
    case WeatherKind::rain: return "Rain";
    case WeatherKind::snow: return "Snow";
    case WeatherKind::fireflies: return "Fireflies";
    }
    return "Rain";
}

std::string_view nameKey(RainKind kind) {
    switch (kind) {
    case RainKind::drizzle: return "Drizzle";
    case RainKind::steady: return "Steady";
    case RainKind::downpour: return "Downpour";
    case RainKind::storm: return "Storm";
    }
    return "Steady";
}

// Returns finished text already passed through `L`, unlike `titleKey` and `nameKey`, whose results
// still need localising. Each phrase is a key of its own rather than two joined words, which
// leaves word order to the translation.
std::string rainTitle(RainKind kind) {
    switch (kind) {
    case RainKind::drizzle: return L("Drizzle rain");
    case RainKind::steady: return L("Steady rain");
    case RainKind::downpour: return L("Downpour rain");
    case RainKind::storm: return L("Storm rain");
    }
    return L("Steady rain");
}

std::string summaryTitle(LightningLevel level) {
    switch (level) {
    case LightningLevel::off: return L("Lightning off");
    case LightningLevel::low: return L("Lightning low");
    case LightningLevel::medium: return L("Lightning medium");
    case LightningLevel::high: return L("Lightning high");
    }
    return L("Lightning off");
}

WeatherSettings::WeatherSettings(platform::UserDefaults defaults) : mDefaults(std::move(defaults)) {
    const auto& d = mDefaults;
    const auto boolOr = [&](std::string_view key, bool fallback) { return storedBool(d, key).value_or(fallback); };
    // Clamps what was stored but uses the fallback as given. A stored 1.7 loads as 1, while the
    // store keeps 1.7 until a setter next writes that key.
    const auto numberOr = [&](std::string_view key, double fallback, double lower) {
        const auto value = storedNumber(d, key);
        return value ? clampValue(*value, lower) : fallback;
    };
    // Loading assigns the published values directly: nothing is written and nobody listens yet.
    mRainOn = boolOr(kRainOn, true);
    mSnowOn = boolOr(kSnowOn, false);
    mFirefliesOn = boolOr(kFirefliesOn, false);
    mRainAmount = numberOr(kRainAmount, 0.55, 0);
    mSnowAmount = numberOr(kSnowAmount, 0.6, 0);
    mFirefliesAmount = numberOr(kFirefliesAmount, 0.6, 0);
    mWind = numberOr(kWind, 0.18, -1);
    // One key for both weathers serves as fallback for the two separate ones. With it false and
    // only the rain key stored as true, rain lands on windows and snow doesn't.
    const bool catchWeather = boolOr("weather.windowsCatchWeather", true);
    mWindowsCatchRain = boolOr(kWindowsCatchRain, catchWeather);
    mWindowsCatchSnow = boolOr(kWindowsCatchSnow, catchWeather);
    mPlacement = storedEnum<WeatherPlacement>(d, kPlacement, &placementFromRaw).value_or(WeatherPlacement::overWindows);
    mRainKind = storedEnum<RainKind>(d, kRainKind, &rainKindFromRawValue).value_or(RainKind::steady);
    mRainDropSize = numberOr(kRainDropSize, 0.5, 0);
    // A readable level wins. Otherwise the level is derived from an on switch and a frequency: 0.2
    // gives low, 0.8 gives high, and 0.3, 0.5, 0.7 or no frequency gives medium. The derived level
    // stays in memory until `setLightningLevel` writes it.
    if (const auto level = storedEnum<LightningLevel>(d, kLightningLevel, &lightningLevelFromRawValue)) {
        mLightningLevel = *level;
    } else if (storedBool(d, "weather.lightningOn").value_or(false)) {
        const auto frequency = storedNumber(d, "weather.lightningFrequency");
        if (frequency && *frequency < 0.3) mLightningLevel = LightningLevel::low;
        else if (frequency && *frequency > 0.7) mLightningLevel = LightningLevel::high;
        else mLightningLevel = LightningLevel::medium;
    } else {
        mLightningLevel = LightningLevel::off;
    }
    mGlassDropsOn = boolOr(kGlassDropsOn, false);
    // Same pattern as lightning: the mode key decides if it can be read, otherwise a plain on
    // switch maps to automatic or off. The by-hand mode can therefore only come from the mode key.
    if (const auto mode = storedEnum<SnowmanMode>(d, kSnowmanMode, &snowmanModeFromRawValue)) {
        mSnowmanMode = *mode;
    } else {
        mSnowmanMode = storedBool(d, "weather.snowmanOn").value_or(false) ? SnowmanMode::automatic : SnowmanMode::off;
    }
    mRealRefraction = boolOr(kRealRefraction, false);
    mFrameRate = storedEnum<FrameRateMode>(d, kFrameRate, &frameRateModeFromRawValue).value_or(FrameRateMode::thirty);
    mSelectedWeather = storedEnum<WeatherKind>(d, kSelectedWeather, &weatherKindFromRawValue).value_or(WeatherKind::rain);
    mDarkAppearance = boolOr(kDarkAppearance, false);
    mSkyOn = boolOr(kSkyOn, false);

    // The sky and falling rain or snow are never on together: a store that says both loads the
    // sky and stores the weathers as off.
    if (mSkyOn && (mRainOn || mSnowOn)) {
        // Rain falls back to on when its key is missing, so a store holding nothing but a true sky
        // key also gets here. The setters are used because they write the keys; passing false
        // never touches the sky.
        setRainOn(false);
        setSnowOn(false);
    }
}

// The array size is part of the type, so adding a key means changing 24 here and in the header.
// `ui.frameRateBeforeDisplay` is not in the list, so after a migration `frameRateBeforeDisplay`
// gives thirty until a mode is recorded.
const std::array<std::string_view, 24>& WeatherSettings::migratedKeys() {
    static const std::array<std::string_view, 24> keys = {
        "weather.rainOn", "weather.snowOn", "weather.firefliesOn", "weather.rainAmount",
        "weather.snowAmount", "weather.firefliesAmount", "weather.wind", "weather.windowsCatchWeather",
        "weather.windowsCatchRain", "weather.windowsCatchSnow", "weather.placement", "weather.rainKind",
        "weather.rainDropSize", "ui.selectedWeather", "ui.darkAppearance", "weather.lightningOn",
        "weather.lightningFrequency", "weather.lightningLevel", "weather.glassDropsOn", "weather.snowmanOn",
        "weather.snowmanMode", "weather.realRefraction", "ui.frameRate", "sky.on"};
    return keys;
}

// Has to run before a `WeatherSettings` is made on the target, since the constructor reads the
// values only once.
void WeatherSettings::migrateLegacyDefaults(platform::UserDefaults& target, const platform::UserDefaults* source) {
    if (!source) return;
    const auto& keys = migratedKeys();
    // A single key present in the target stops the whole copy, so values the user has already set
    // are never mixed with or overwritten by those of the source.
    if (std::ranges::any_of(keys, [&](std::string_view key) { return target.object(key).has_value(); })) return;
    for (const auto key : keys)
        if (auto value = source->object(key)) target.set(key, std::move(*value));
}

// Only stores; sending `changes` is left to the caller, after the write.
void WeatherSettings::write(std::string_view key, PropertyList value) { mDefaults.set(key, std::move(value)); }

// Shared by the five numeric setters. `setWind(-3)` first assigns -3, then the nested call assigns
// -1, writes it and sends `changes`; the outer call then writes -1 again and sends once more. The
// nesting stops after one level because a clamped value clamps to itself.
void WeatherSettings::writeDouble(platform::Published<double>& property, double value, double lower,
                                  std::string_view key) {
    property = value;
    const double clamped = clampValue(value, lower);
    // An out-of-range value is replaced by its clamped value, whose own handler runs to its end
    // before this one goes on.
    if (!(clamped == value)) writeDouble(property, clamped, lower, key);
    // Reads the property back instead of using `value`, which may still be the out-of-range number
    // or NaN after the nested call has corrected the property.
    write(key, property.get());
    changes.send();
}

void WeatherSettings::setRainOn(bool value) {
    mRainOn = value;
    write(kRainOn, value);
    changes.send();
    // Ends the sky when rain starts. The nested `setSkyOn(false)` skips its own branch, so the two
    // setters can't call each other endlessly. Switching rain off leaves the sky as it is.
    if (mRainOn && mSkyOn) setSkyOn(false);
}

void WeatherSettings::setSnowOn(bool value) {
    mSnowOn = value;
    write(kSnowOn, value);
    changes.send();
    if (mSnowOn && mSkyOn) setSkyOn(false);
}

// Fireflies may share the screen with the sky, so there is no exclusion here.
void WeatherSettings::setFirefliesOn(bool value) {
    mFirefliesOn = value;
    write(kFirefliesOn, value);
    changes.send();
}

void WeatherSettings::setRainAmount(double value) { writeDouble(mRainAmount, value, 0, kRainAmount); }
void WeatherSettings::setSnowAmount(double value) { writeDouble(mSnowAmount, value, 0, kSnowAmount); }
void WeatherSettings::setFirefliesAmount(double value) { writeDouble(mFirefliesAmount, value, 0, kFirefliesAmount); }
// Wind is the one signed amount, from -1 to 1; the other numbers start at 0.
void WeatherSettings::setWind(double value) { writeDouble(mWind, value, -1, kWind); }
void WeatherSettings::setRainDropSize(double value) { writeDouble(mRainDropSize, value, 0, kRainDropSize); }

void WeatherSettings::setWindowsCatchRain(bool value) {
    mWindowsCatchRain = value;
    write(kWindowsCatchRain, value);
    changes.send();
}

void WeatherSettings::setWindowsCatchSnow(bool value) {
    mWindowsCatchSnow = value;
    write(kWindowsCatchSnow, value);
    changes.send();
}

// Stores the text rather than the enumerator's number, so reordering the enumeration leaves saved
// settings valid. The other enumeration setters do the same.
void WeatherSettings::setPlacement(WeatherPlacement value) {
    mPlacement = value;
    write(kPlacement, std::string(WeatherPlacements::rawValue(value)));
    changes.send();
}

void WeatherSettings::setRainKind(RainKind value) {
    mRainKind = value;
    write(kRainKind, std::string(rawValue(value)));
    changes.send();
}

void WeatherSettings::setLightningLevel(LightningLevel value) {
    mLightningLevel = value;
    write(kLightningLevel, std::string(rawValue(value)));
    changes.send();
}

void WeatherSettings::setGlassDropsOn(bool value) {
    mGlassDropsOn = value;
    write(kGlassDropsOn, value);
    changes.send();
}

void WeatherSettings::setSnowmanMode(SnowmanMode value) {
    mSnowmanMode = value;
    write(kSnowmanMode, std::string(rawValue(value)));
    changes.send();
}

void WeatherSettings::setRealRefraction(bool value) {
    mRealRefraction = value;
    write(kRealRefraction, value);
    changes.send();
}

// The old mode has to be compared and recorded before the property is assigned. Going from sixty
// to display records sixty; choosing display again skips the record, so sixty survives.
void WeatherSettings::setFrameRate(FrameRateMode value) {
    // Going to the display's rate remembers the mode it leaves, so switching the display's rate
    // off can put that one back.
    if (value == FrameRateMode::display && mFrameRate.get() != FrameRateMode::display)
        write(kFrameRateBeforeDisplay, std::string(rawValue(mFrameRate.get())));
    mFrameRate = value;
    write(kFrameRate, std::string(rawValue(value)));
    changes.send();
}

void WeatherSettings::setLowPowerMode(bool value) {
    // Compared before the assignment, since afterwards the two would be equal. Listeners need the
    // signal because `frameRateCap` depends on this flag.
    const bool changed = mLowPowerMode != value;
    mLowPowerMode = value;
    if (changed) changes.send();
}

void WeatherSettings::setSelectedWeather(WeatherKind value) {
    mSelectedWeather = value;
    write(kSelectedWeather, std::string(rawValue(value)));
    changes.send();
}

void WeatherSettings::setDarkAppearance(bool value) {
    mDarkAppearance = value;
    write(kDarkAppearance, value);
    changes.send();
}

void WeatherSettings::setSkyOn(bool value) {
    mSkyOn = value;
    write(kSkyOn, value);
    changes.send();
    // The sky is already assigned as on here, and the weather setters get false, so neither
    // switches it off again. Fireflies stay as they are, and switching the sky off later doesn't
    // bring rain or snow back.
    if (mSkyOn) {
        if (mRainOn) setRainOn(false);
        if (mSnowOn) setSnowOn(false);
    }
}

FrameRateMode WeatherSettings::frameRateBeforeDisplay() const {
    const auto stored = storedEnum<FrameRateMode>(mDefaults, kFrameRateBeforeDisplay, &frameRateModeFromRawValue);
    // A recorded display mode is refused as well: returning it would make leaving the display's
    // rate lead straight back to it.
    return stored && *stored != FrameRateMode::display ? *stored : FrameRateMode::thirty;
}

std::optional<int> WeatherSettings::frameRateCap() const {
    switch (mFrameRate.get()) {
    case FrameRateMode::thirty: return 30;
    case FrameRateMode::sixty: return 60;
    // Low-power mode matters only here; thirty and sixty keep their caps. The explicit optional
    // gives both arms of the conditional a common type, which a bare 60 and `nullopt` lack.
    case FrameRateMode::display: return mLowPowerMode ? std::optional<int>(60) : std::nullopt;
    }
    return 30;
}

bool WeatherSettings::isOn(WeatherKind kind) const {
    switch (kind) {
    case WeatherKind::rain: return mRainOn;
    case WeatherKind::snow: return mSnowOn;
    case WeatherKind::fireflies: return mFirefliesOn;
    }
    return false;
}

// Goes through the individual setters, so switching on rain or snow this way also ends the sky.
void WeatherSettings::setOn(WeatherKind kind, bool on) {
    switch (kind) {
    case WeatherKind::rain: setRainOn(on); break;
    case WeatherKind::snow: setSnowOn(on); break;
    case WeatherKind::fireflies: setFirefliesOn(on); break;
    }
}

// With rain selected and on, pressing rain turns it off. Pressing snow then selects snow and turns
// it on, and rain keeps whatever state it had.
void WeatherSettings::press(WeatherKind kind) {
    if (mSelectedWeather == kind) {
        setOn(kind, !isOn(kind));
        return;
    }
    setSelectedWeather(kind);
    // A weather that is already on is only selected, so the first press on it never turns it off;
    // a second press does.
    if (!isOn(kind)) setOn(kind, true);
}

namespace {

// A template because the overlay and the preview are handled through setters of the same names. A
// new setting sent from here needs a setter on both types.
template <class Target>
void applyCommon(const WeatherSettings& s, Target& target) {
    // An amount of 0 stands for off, while the chosen amount stays in the settings for the next
    // time. The sky needs no check: when it is on, rain and snow are off and go out as 0.
    target.setRain(s.rainOn() ? static_cast<float>(s.rainAmount()) : 0.0f);
    target.setSnow(s.snowOn() ? static_cast<float>(s.snowAmount()) : 0.0f);
    target.setFireflies(s.firefliesOn() ? static_cast<float>(s.firefliesAmount()) : 0.0f);
    target.setWind(static_cast<float>(s.wind()));
    target.setRainLandsOnWindows(s.windowsCatchRain());
    target.setSnowLandsOnWindows(s.windowsCatchSnow());
    target.setPlacement(s.placement());
    target.setRainKind(s.rainKind());
    target.setRainDropSize(static_cast<float>(s.rainDropSize()));
    // Lightning and glass drops depend on rain. With rain off and the level at high, the target
    // gets off, but the setting keeps high and returns with the rain.
    target.setLightningLevel(s.rainOn() ? s.lightningLevel() : LightningLevel::off);
    target.setGlassDrops(s.rainOn() && s.glassDropsOn());
    // One mode becomes two flags, of which at most one is true; off clears both. Neither depends
    // on whether snow is on.
    target.setSnowman(s.snowmanMode() == SnowmanMode::automatic);
    target.setSnowballs(s.snowmanMode() == SnowmanMode::byHand);
}

} // namespace

void WeatherSettings::apply(WeatherOverlayController& overlay) const {
    applyCommon(*this, overlay);
    // The overlay gets the refraction setting as it is, whether or not glass drops are on.
    overlay.setRefraction(mRealRefraction);
    overlay.setFrameRateCap(frameRateCap());
}

void WeatherSettings::apply(WeatherPreviewView& preview) const {
    applyCommon(*this, preview);
    // The preview refracts only while the glass-drops setting is on too, so with refraction on and
    // glass drops off it gets false where the overlay gets true.
    preview.setRefraction(mRealRefraction && mGlassDropsOn);
    preview.setFrameRateCap(frameRateCap());
}

} // namespace tessaly
