#pragma once

#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"
#include "TessalyApp/SettingsModels/SettingsSection.hpp"

namespace tessaly {

// The section the settings window shows: the root view writes it on every change of section and
// when it first appears; the window controller follows it to learn whether a weather preview is
// on screen. One per settings window, owned by its controller. Main thread only.
class SettingsSectionTracker final : public platform::ObservableObject {
public:
    SettingsSection section() const { return mSection; }
    void setSection(SettingsSection section) { mSection = section; }
    platform::Publisher<SettingsSection> sectionPublisher() const { return mSection.publisher(); }

private:
    platform::Published<SettingsSection> mSection{*this, SettingsSection::now};
};

} // namespace tessaly
