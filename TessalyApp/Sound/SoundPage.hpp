#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/Glass/GlassDial.hpp"
#include "TessalyApp/Sound/SoundCenter.hpp"
#include "TessalyApp/SettingsModels/SoundSettings.hpp"
#include "TessalyApp/SettingsModels/Station.hpp"

#include <memory>
#include <string>

namespace tessaly {

// The Sound page of the settings window: keys for the ambient sound and thunder, the four volume
// dials, what is heard, and the music stations with play, stop and remove and a row that adds a
// station from a pasted link. It keeps no setting of its own: it edits the shared sound settings
// and plays through the centre's music player, and rebuilds whenever either announces a change.
// Main thread only; both models must outlive the page's tree.
struct SoundPage {
    SoundSettings& sound;
    std::shared_ptr<SoundCenter> center;

    // From eight stations on, the list scrolls inside a panel that fills the rest of the page.
    static constexpr std::size_t kScrollingStationCount = 8;

    platform::AnyView body(platform::ViewContext& cx) const;

private:
    struct Fields; // the page's view state: the two fields and the rejection flag

    platform::AnyView knob(std::string title, platform::Binding<double> value, double defaultValue,
                           GlassDial::Cap::Kind cap) const;
    platform::AnyView list(const std::vector<Station>& stations) const;
    platform::AnyView row(const Station& station) const;
    platform::AnyView addRow(const Fields& fields) const;
    void add(const Fields& fields) const;
};

} // namespace tessaly
