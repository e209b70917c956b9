#pragma once

#include "Platform/UI/DisplayList.hpp"

#include <optional>
#include <vector>

namespace tessaly::platform {

// Plays the records as `plays` says, as renderDisplayList does, where `boxes` holds where each
// record may paint (window coordinates, see paintBoxes): a group whose layer blurs or casts a
// shadow is first clipped to its box in whole device pixels, so that the picture its layer is
// made in is as large as what it paints, not as the canvas's clip (a band redrawn under a small
// shadowed label blurs the label, not the band). Pixels come out as renderDisplayList's.
void renderDisplayListInBoxes(const DisplayList& list, Canvas& canvas, const std::vector<RecordPlay>& plays,
                              const std::vector<std::optional<Rect>>& boxes, SampledPictures* samples);

} // namespace tessaly::platform
