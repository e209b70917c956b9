#pragma once

#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"

namespace tessaly {

// Where the settings window's own close, minimise and zoom buttons sit, for the views that lay
// the title strip out around them: `buttonsMidY` is their vertical centre measured down from the
// top of the content, `leading` the x at which title-strip content may start right of them. The
// window controller measures them; a value outside its plausible range keeps the old one.
// Main thread only.
class WindowChrome final : public platform::ObservableObject {
public:
    static constexpr double kDefaultButtonsMidY = 28;
    static constexpr double kDefaultLeading = 80;

    double buttonsMidY() const { return mButtonsMidY; }
    double leading() const { return mLeading; }
    // Takes the middle of the buttons when it lies strictly between 4 and 60.
    void measureButtonsMidY(double value) {
        if (value > 4 && value < 60) mButtonsMidY = value;
    }
    // Takes the zoom button's right edge + 14 when that edge lies strictly between 20 and 200.
    void measureZoomRightEdge(double edge) {
        if (edge > 20 && edge < 200) mLeading = edge + 14;
    }

private:
    platform::Published<double> mButtonsMidY{*this, kDefaultButtonsMidY};
    platform::Published<double> mLeading{*this, kDefaultLeading};
};

} // namespace tessaly
