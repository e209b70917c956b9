#pragma once

#include <vector>

namespace tessaly {

namespace platform {
struct Screen;
}

class WeatherSettings;

// Decides what a change of the General page's "120 Hz" switch does. Drawing the weather at the
// display's full rate costs much more energy, so switching it on asks for confirmation first.
namespace ProMotionGate {

enum class Outcome {
    done,        // applied, or nothing to change
    confirm,     // switching on needs the user's confirmation; nothing has changed yet
    unsupported, // no connected display shows more than 60 frames a second; nothing has changed
};

// On: unsupported at a display maximum of 60 or less, confirm unless the rate is the display's
// already, else done. Off: a frame rate at the display's rate goes back to the mode the user had
// before it (thirty when none is known); done. The gate never switches the display's rate on:
// only the confirmation card does.
Outcome request(bool on, WeatherSettings& settings, int displayMaximum);

// The highest refresh rate among `screens`; 60 without any.
int displayMaximum(const std::vector<platform::Screen>& screens);

} // namespace ProMotionGate

} // namespace tessaly
