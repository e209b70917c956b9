#pragma once

#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"
#include "Platform/Observation/Signal.hpp"
#include "TessalyEngine/Effects/LightningLevel.hpp"
#include "TessalyEngine/Effects/RainKind.hpp"
#include "TessalyEngine/Overlay/WeatherPlacement.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

class WeatherOverlayController;
class WeatherPreviewView;

// The three weathers the controls select and the presets belong to.
enum class WeatherKind { rain, snow, fireflies };
inline constexpr std::array<WeatherKind, 3> allWeatherKinds = {WeatherKind::rain, WeatherKind::snow,
                                                               WeatherKind::fireflies};
std::string_view rawValue(WeatherKind kind);
std::optional<WeatherKind> weatherKindFromRawValue(std::string_view text);

// The frame-rate cap chosen in the general settings.
enum class FrameRateMode { thirty, sixty, display };
inline constexpr std::array<FrameRateMode, 3> allFrameRateModes = {
    FrameRateMode::thirty, FrameRateMode::sixty, FrameRateMode::display};
std::string_view rawValue(FrameRateMode mode);
std::optional<FrameRateMode> frameRateModeFromRawValue(std::string_view text);

// Off; a snowman grows on its own (stored as "auto"); the user builds with grabbable snowballs.
enum class SnowmanMode { off, automatic, byHand };
inline constexpr std::array<SnowmanMode, 3> allSnowmanModes = {SnowmanMode::off, SnowmanMode::automatic,
                                                               SnowmanMode::byHand};
std::string_view rawValue(SnowmanMode mode);
std::optional<SnowmanMode> snowmanModeFromRawValue(std::string_view text);

// "Rain", "Snow", "Fireflies" (localisation keys).
std::string_view titleKey(WeatherKind kind);
// "Drizzle", "Steady", "Downpour", "Storm" (localisation keys).
std::string_view nameKey(RainKind kind);

// Localised titles of the engine's enumerations.
std::string rainTitle(RainKind kind);            // "Drizzle rain" ...
std::string summaryTitle(LightningLevel level);  // "Lightning off" ...

// Every weather preference, two interface preferences and the live-sky switch. Loaded from a
// user-defaults store when made; every assignment (also of an unchanged value) writes its key and
// then sends `changes`. The live sky and falling rain or snow are never on together.
// Main thread only.
class WeatherSettings final : public platform::ObservableObject {
public:
    explicit WeatherSettings(platform::UserDefaults defaults);

    // Copies the older domain's weather keys into `target` once: only when `target` holds none of
    // them. Without a source nothing happens.
    static void migrateLegacyDefaults(platform::UserDefaults& target, const platform::UserDefaults* source);
    // The keys that migration copies, in order.
    static const std::array<std::string_view, 24>& migratedKeys();

    bool rainOn() const { return mRainOn; }
    bool snowOn() const { return mSnowOn; }
    bool firefliesOn() const { return mFirefliesOn; }
    double rainAmount() const { return mRainAmount; }
    double snowAmount() const { return mSnowAmount; }
    double firefliesAmount() const { return mFirefliesAmount; }
    double wind() const { return mWind; }
    bool windowsCatchRain() const { return mWindowsCatchRain; }
    bool windowsCatchSnow() const { return mWindowsCatchSnow; }
    WeatherPlacement placement() const { return mPlacement; }
    RainKind rainKind() const { return mRainKind; }
    double rainDropSize() const { return mRainDropSize; }
    LightningLevel lightningLevel() const { return mLightningLevel; }
    bool glassDropsOn() const { return mGlassDropsOn; }
    SnowmanMode snowmanMode() const { return mSnowmanMode; }
    bool realRefraction() const { return mRealRefraction; }
    FrameRateMode frameRate() const { return mFrameRate; }
    bool lowPowerMode() const { return mLowPowerMode; }
    bool refractionNeedsPermission() const { return mRefractionNeedsPermission; }
    WeatherKind selectedWeather() const { return mSelectedWeather; }
    bool darkAppearance() const { return mDarkAppearance; }
    bool skyOn() const { return mSkyOn; }

    void setRainOn(bool value);
    void setSnowOn(bool value);
    void setFirefliesOn(bool value);
    void setRainAmount(double value);
    void setSnowAmount(double value);
    void setFirefliesAmount(double value);
    void setWind(double value);
    void setWindowsCatchRain(bool value);
    void setWindowsCatchSnow(bool value);
    void setPlacement(WeatherPlacement value);
    void setRainKind(RainKind value);
    void setRainDropSize(double value);
    void setLightningLevel(LightningLevel value);
    void setGlassDropsOn(bool value);
    void setSnowmanMode(SnowmanMode value);
    void setRealRefraction(bool value);
    void setFrameRate(FrameRateMode value);
    // Not stored: sends `changes` only when the value differs.
    void setLowPowerMode(bool value);
    // Not stored, no event.
    void setRefractionNeedsPermission(bool value) { mRefractionNeedsPermission = value; }
    void setSelectedWeather(WeatherKind value);
    void setDarkAppearance(bool value);
    void setSkyOn(bool value);

    // The publisher of `skyOn`: its value at subscription, then every assigned value.
    platform::Publisher<bool> skyOnPublisher() const { return mSkyOn.publisher(); }
    platform::Publisher<bool> darkAppearancePublisher() const { return mDarkAppearance.publisher(); }
    // The mode the frame rate had before it last went to the display's rate (thirty when none was
    // recorded): what switching the display's rate off returns to.
    FrameRateMode frameRateBeforeDisplay() const;

    // Whether the desktop sky is wanted (rain and snow are off whenever it is true).
    bool effectiveSky() const { return mSkyOn; }
    // 30, 60 or no cap; the display's rate is capped at 60 in low-power mode.
    std::optional<int> frameRateCap() const;
    bool isOn(WeatherKind kind) const;
    void setOn(WeatherKind kind, bool on);
    // A weather key of the controls: toggles the selected weather, or selects another and turns it on.
    void press(WeatherKind kind);

    void apply(WeatherOverlayController& overlay) const;
    void apply(WeatherPreviewView& preview) const;

    platform::Signal changes;

private:
    void write(std::string_view key, platform::PropertyList value);
    void writeDouble(platform::Published<double>& property, double value, double lower, std::string_view key);

    platform::UserDefaults mDefaults;
    platform::Published<bool> mRainOn{*this, true};
    platform::Published<bool> mSnowOn{*this, false};
    platform::Published<bool> mFirefliesOn{*this, false};
    platform::Published<double> mRainAmount{*this, 0.55};
    platform::Published<double> mSnowAmount{*this, 0.6};
    platform::Published<double> mFirefliesAmount{*this, 0.6};
    platform::Published<double> mWind{*this, 0.18};
    platform::Published<bool> mWindowsCatchRain{*this, true};
    platform::Published<bool> mWindowsCatchSnow{*this, true};
    platform::Published<WeatherPlacement> mPlacement{*this, WeatherPlacement::overWindows};
    platform::Published<RainKind> mRainKind{*this, RainKind::steady};
    platform::Published<double> mRainDropSize{*this, 0.5};
    platform::Published<LightningLevel> mLightningLevel{*this, LightningLevel::off};
    platform::Published<bool> mGlassDropsOn{*this, false};
    platform::Published<SnowmanMode> mSnowmanMode{*this, SnowmanMode::off};
    platform::Published<bool> mRealRefraction{*this, false};
    platform::Published<FrameRateMode> mFrameRate{*this, FrameRateMode::thirty};
    platform::Published<bool> mLowPowerMode{*this, false};
    platform::Published<bool> mRefractionNeedsPermission{*this, false};
    platform::Published<WeatherKind> mSelectedWeather{*this, WeatherKind::rain};
    platform::Published<bool> mDarkAppearance{*this, false};
    platform::Published<bool> mSkyOn{*this, false};
};

} // namespace tessaly
