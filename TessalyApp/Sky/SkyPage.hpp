#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/Settings/PageDisplays.hpp"
#include "TessalyApp/Settings/PreviewHost.hpp"

#include <memory>
#include <string>

namespace tessaly {

class SkyModel;
class WeatherSettings;

// Settings › Sky: a live preview of the sky with what it shows, the Live sky switch, the
// time-lapse's Play/Stop (Space) and Now keys, the displays' sky row when there are several, the
// day strip and a note on where the sun's place comes from. It drives the one sky model the
// desktop sky follows; leaving the page ends a time-lapse and a drag. Drawn off screen it shows
// the still sky instead of the live one. Both models must outlive the page's tree.
struct SkyPage {
    WeatherSettings& settings;
    std::shared_ptr<SkyModel> model;
    PageDisplays displays = {};
    PreviewHost host = {};

    // "Live", "Preview" or "Timelapse", localised.
    static std::string modeTitle(const SkyModel& model);
    // The note's zone name: the system zone's identifier with its underscores as spaces.
    static std::string zoneName(const std::string& identifier);

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
