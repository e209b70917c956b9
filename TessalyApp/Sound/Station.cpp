/*
 * Holds the fixed station list, built on the first call and shared by reference from then on. A
 * caller that wants to add stations must copy it.
 */
#include "TessalyApp/Sound/Station.hpp"

namespace tessaly {

// The Sound page stores a station's id as the saved selection, so changing an id here loses that
// choice.
const std::vector<Station>& Station::builtIn() {
    // The stations' addresses belong to the sound engine, which plays them.
    static const std::vector<Station> stations = {
        {.id = "rainy-window", .title = "Rainy Window", .subtitle = "Lo-fi beats"},
        {.id = "late-night-study", .title = "Late-Night Study", .subtitle = "Calm piano"},
        {.id = "coffee-and-jazz", .title = "Coffee and Jazz", .subtitle = "Soft jazz"},
        {.id = "lofi-radio", .title = "Lo-fi Radio", .subtitle = "Lo-fi radio"},
        {.id = "grey-afternoon", .title = "Grey Afternoon", .subtitle = "Ambient"},
        {.id = "corner-cafe", .title = "Corner Café", .subtitle = "Café sounds"},
    };
    return stations;
}

} // namespace tessaly
