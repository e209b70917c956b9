/*
 * Computes the sun's elevation for the model's shown moment and place, looks up the palette for it
 * and fills a rectangle with the three resulting colours. Observing the model is what makes the
 * picture follow a scrub.
 */
#include "TessalyApp/Sky/SkyStandIn.hpp"

#include "Platform/UI/Shape.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Sky/SkyModel.hpp"
#include "TessalyApp/Sky/SkyStripPicture.hpp"
#include "TessalyEngine/Sky/SkyPalette.hpp"
#include "TessalyEngine/Sky/Solar.hpp"

namespace tessaly {

using namespace platform;

AnyView SkyStandIn::body(ViewContext& cx) const {
    cx.observe(*model);
    const auto timeline = model->timeline();
    const double elevation =
        Solar::position(model->shownDate(), timeline.coordinate.latitude, timeline.coordinate.longitude).elevation;
    const SkyLook look = SkyPalette::look(elevation);
    // The middle colour sits at 0.58, as in the day strip's columns, so both show the same blend.
    return Rectangle().fill(LinearGradientStyle{.stops = {{0, SkyStripPicture::color(look.zenith)},
                                                          {0.58, SkyStripPicture::color(look.mid)},
                                                          {1, SkyStripPicture::color(look.horizon)}}});
}

} // namespace tessaly
