#pragma once

#include "Platform/UI/DisplayList.hpp"

#include <optional>
#include <vector>

namespace tessaly::platform {

class Canvas;

// Where each record of a list may paint, in window coordinates (a push answers for its whole
// group; none where a record paints nowhere). The functions below work them out when not given.
using PaintBoxes = std::vector<std::optional<Rect>>;
PaintBoxes paintBoxes(const DisplayList& list);

// Where `after` may paint differently from `before` (window coordinates, points): the records
// between the longest equal start and the longest equal end of the two lists, each with the
// whole of its group when a group's own settings changed. None when both paint the same.
std::optional<Rect> displayDamage(const DisplayList& before, const DisplayList& after);
std::optional<Rect> displayDamage(const DisplayList& before, const DisplayList& after, const PaintBoxes& boxesBefore,
                                  const PaintBoxes& boxesAfter);

// The same as a few rectangles, so that changes far apart (a preview at the top of a page and a
// slider at its foot) do not redraw everything between them. Where both lists have the same
// groups between their equal ends, each changed record counts alone (a group whose own settings
// changed with all of it) and rectangles that overlap are merged; otherwise, or beyond
// kMaxDamageRegions, it is the one rectangle of displayDamage. Empty when both paint the same.
inline constexpr std::size_t kMaxDamageRegions = 6;
std::vector<Rect> displayDamageRegions(const DisplayList& before, const DisplayList& after);
std::vector<Rect> displayDamageRegions(const DisplayList& before, const DisplayList& after,
                                       const PaintBoxes& boxesBefore, const PaintBoxes& boxesAfter);

// A redraw after a scroll that moves pixels instead of drawing them: the device pixels of `move`
// (x, y, width, height) go `dx`, `dy` pixels further, then `regions` (points, the window's
// coordinates) are drawn as usual. Only planned where the result equals drawing `after` in full.
// A move at least as long as the visible rectangle moves nothing (width and height 0): the
// rectangle is one of the regions.
struct ScrollRedraw {
    int x = 0, y = 0, width = 0, height = 0;
    int dx = 0, dy = 0;
    std::vector<Rect> regions;
    // Where all that is drawn before the scroll view's group (the record at `content`) comes to
    // one colour (points), when no group around the scroll view is a layer: a region there may be
    // given the colour of one of its pixels, and only the records from `content` on drawn over it.
    std::optional<Rect> even;
    std::size_t content = 0;
};

// A plan for drawing `after` over a canvas holding `before` (drawn with `toPixels`, points to
// device pixels) when the two differ mainly by one scroll view's content having moved: by whole
// device pixels, over a background of one colour, with nothing that cannot be redrawn piecewise
// over it. None when any of this does not hold: then the damage regions are drawn again.
std::optional<ScrollRedraw> planScrollRedraw(const DisplayList& before, const DisplayList& after,
                                             const AffineTransform& toPixels);
std::optional<ScrollRedraw> planScrollRedraw(const DisplayList& before, const DisplayList& after,
                                             const PaintBoxes& boxesBefore, const PaintBoxes& boxesAfter,
                                             const AffineTransform& toPixels);

// Plays onto `canvas` only the records of `list` that may paint inside `region` (a stroke only
// where one of its edges comes near; groups with any of them keep their settings, other groups
// are left out whole). The caller clips to the region and clears it first.
// With `from` and `to`, only the records in [from, to) are drawn; groups around them keep their
// settings.
// Scaled pictures go through `samples` where given (see renderDisplayList).
void renderDisplayListInRegion(const DisplayList& list, Canvas& canvas, const Rect& region);
void renderDisplayListInRegion(const DisplayList& list, const PaintBoxes& boxes, Canvas& canvas, const Rect& region,
                               SampledPictures* samples, std::size_t from = 0, std::size_t to = std::size_t(-1));

} // namespace tessaly::platform
