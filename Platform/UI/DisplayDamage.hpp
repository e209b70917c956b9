#pragma once

#include "Platform/UI/DisplayList.hpp"

#include <optional>

namespace tessaly::platform {

class Canvas;

// Where `after` may paint differently from `before` (window coordinates, points): the records
// between the longest equal start and the longest equal end of the two lists, each with the
// whole of its group when a group's own settings changed. None when both paint the same.
std::optional<Rect> displayDamage(const DisplayList& before, const DisplayList& after);

// Plays onto `canvas` only the records of `list` that may paint inside `region` (groups whose
// paint reaches it keep their settings). The caller clips to the region and clears it first.
void renderDisplayListInRegion(const DisplayList& list, Canvas& canvas, const Rect& region);

} // namespace tessaly::platform
