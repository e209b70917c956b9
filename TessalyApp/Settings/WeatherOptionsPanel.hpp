#pragma once

#include "Platform/UI/AnyView.hpp"
#include "Platform/UI/Binding.hpp"
#include "TessalyApp/Glass/SlideSwitch.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessaly::platform {
class ScreenCapture;
}

namespace tessaly {

// The options of the weather the control deck shows, under it on the Weather page: for rain its
// kind, drop size, catching windows, in front of or behind the windows, lightning and drops on
// the glass with real refraction; for snow the snowman, catching windows and placement, with
// notes; for fireflies one note. Every control writes the weather settings directly. Real
// refraction asks the platform's screen-capture permission service first. Main thread only; the
// settings must outlive the tree.
struct WeatherOptionsPanel {
    WeatherSettings& settings;
    // Answers whether the screen may be recorded (none: it may).
    std::shared_ptr<platform::ScreenCapture> capture = nullptr;

    static constexpr double kRowHeight = 112;

    // A slide switch over typed values: it shows the position of the first value equal to the
    // bound one (the first position when none is), and choosing position i writes value i.
    template <class T>
    static SlideSwitch switchFor(std::string title, std::vector<T> values, std::function<std::string(const T&)> label,
                                 platform::Binding<T> value, double column) {
        std::vector<std::string> options;
        options.reserve(values.size());
        for (const auto& item : values) options.push_back(label(item));
        auto shared = std::make_shared<const std::vector<T>>(std::move(values));
        platform::Binding<int> selection(
            [shared, value] {
                const auto found = std::find(shared->begin(), shared->end(), value.get());
                return found == shared->end() ? 0 : int(found - shared->begin());
            },
            [shared, value](const int& index) {
                if (index >= 0 && std::size_t(index) < shared->size()) value.set((*shared)[std::size_t(index)]);
            });
        return SlideSwitch{.title = std::move(title), .options = std::move(options), .selection = selection,
                           .column = column};
    }

    // A stored drop size as the option it selects: 0 below 0.3, 1 above 0.7, else 0.5.
    static double snappedDropSize(double size);
    static std::string dropSizeLabel(double size);
    // Real refraction on (asking for the screen-capture permission) or off. `realRefraction` is
    // written first, then `refractionNeedsPermission`.
    static void setRefraction(WeatherSettings& settings, bool on, platform::ScreenCapture* capture);

    platform::AnyView body(platform::ViewContext& cx) const;

private:
    platform::AnyView firstRow() const;
    platform::AnyView secondRow() const;
    platform::AnyView windowsControls(const std::string& catchTitle) const;
    platform::AnyView glassSection() const;
    platform::Binding<bool> windowsBinding() const;
};

} // namespace tessaly
