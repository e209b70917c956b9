#pragma once

#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"
#include "TessalyApp/SettingsWindow/WindowButtonLayout.hpp"

namespace tessaly {

// Where the settings window's own close, minimise and maximise buttons sit, for the views that
// lay the title strip out around them: `buttonsMidY` is their vertical centre measured down from
// the top of the content, `leading` the x at which title-strip content may start right of the
// leading ones, and `buttons` which show at which end (the desktop's layout; close alone at the
// right until the window controller reads it). A measured value outside its plausible range keeps
// the old one. Main thread only.
class WindowChrome final : public platform::ObservableObject {
public:
    static constexpr double kDefaultButtonsMidY = 28;
    static constexpr double kDefaultLeading = 28;

    double buttonsMidY() const { return mButtonsMidY; }
    double leading() const { return mLeading; }
    const WindowButtonLayout& buttons() const { return mButtons.get(); }
    void setButtons(WindowButtonLayout layout) { mButtons = std::move(layout); }
    // Takes the middle of the buttons when it lies strictly between 4 and 60.
    void measureButtonsMidY(double value) {
        if (value > 4 && value < 60) mButtonsMidY = value;
    }
    // Takes the leading buttons' right edge + 14 when that edge lies strictly between 4 and 200.
    void measureLeadingRightEdge(double edge) {
        if (edge > 4 && edge < 200) mLeading = edge + 14;
    }

private:
    platform::Published<double> mButtonsMidY{*this, kDefaultButtonsMidY};
    platform::Published<double> mLeading{*this, kDefaultLeading};
    platform::Published<WindowButtonLayout> mButtons{*this, WindowButtonLayout::standard()};
};

} // namespace tessaly
