/*
 * Turns what a display shows into its localised caption; a wallpaper's own title goes through L()
 * as well.
 */
#include "TessalyApp/Now/DesktopShows.hpp"

#include "TessalyApp/L.hpp"

namespace tessaly {

std::string DesktopShows::title() const {
    switch (which) {
    case Case::wallpaper: return L(picked ? picked->title : std::string());
    case Case::sky: return L("Live sky");
    case Case::own: return L("Your wallpaper");
    case Case::off: return L("Off");
    }
    return {};
}

} // namespace tessaly
