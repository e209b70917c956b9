#include "TessalyApp/Snapshots/SkySnapshot.hpp"

#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Foundation/TimeZone.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Windowing/Virtual/Compositor.hpp"
#include "TessalyApp/Snapshots/SettingsSnapshot.hpp"
#include "TessalyEngine/Sky/SkyView.hpp"
#include "TessalyEngine/Sky/Solar.hpp"

#include <functional>

namespace tessaly::SkySnapshot {

namespace {

constexpr double kWidth = 1440;
constexpr double kHeight = 900;
constexpr SkyCoordinate kPlace{.latitude = -23.55, .longitude = -46.63};

struct Shot {
    const char* name;
    std::function<double(const SunTimes&)> moment;
};

const std::vector<Shot>& shots() {
    static const std::vector<Shot> table = {
        {"dawn", [](const SunTimes& sun) { return sun.sunrise - 1800; }},
        {"sunrise", [](const SunTimes& sun) { return sun.sunrise; }},
        {"noon", [](const SunTimes& sun) { return sun.solarNoon; }},
        // Twenty minutes before sunset the sun stands some 4 degrees up: inside the golden hour,
        // where its light has turned (forty minutes before, it is still the afternoon's).
        {"goldenHour", [](const SunTimes& sun) { return sun.sunset - 1200; }},
        {"sunset", [](const SunTimes& sun) { return sun.sunset; }},
        {"dusk", [](const SunTimes& sun) { return sun.sunset + 1800; }},
        {"night", [](const SunTimes& sun) { return sun.solarNoon + 43200; }},
    };
    return table;
}

} // namespace

std::vector<std::string> names() {
    std::vector<std::string> list;
    for (const auto& shot : shots()) list.push_back(std::string("sky-") + shot.name + ".png");
    return list;
}

std::vector<std::string> render(const std::string& folder, const std::shared_ptr<platform::AnimationContext>& context) {
    // 21 December 2026 at noon in São Paulo (or in the current zone where that zone is unknown).
    const platform::Calendar calendar(platform::TimeZone::named("America/Sao_Paulo").value_or(platform::TimeZone::current()));
    const double day = calendar.date({.year = 2026, .month = 12, .day = 21, .hour = 12});
    const auto sun = Solar::times(day, kPlace.latitude, kPlace.longitude);
    std::vector<std::string> paths;
    if (!sun) return paths; // polar day or night: nothing to show, and the mode's list says so
    for (const auto& shot : shots()) {
        const std::string path = folder + "/sky-" + shot.name + ".png";
        auto view = SkyView::make({0, 0, kWidth, kHeight}, kSeed, context);
        view->setMotion(false);
        view->show(shot.moment(*sun), kPlace, 0);
        platform::Bitmap picture{int(kWidth), int(kHeight)};
        if (const auto& layer = view->layer()) {
            platform::Canvas canvas(picture);
            platform::Compositor::drawLayerTree(canvas, *layer);
        }
        paths.push_back(SettingsSnapshot::writePicture(picture, path));
    }
    return paths;
}

} // namespace tessaly::SkySnapshot
