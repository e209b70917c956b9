#pragma once

#include "Platform/UI/Grid.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessaly::platform {

// The items of a lazy grid: how many there are, the identity of each (its state and animations
// follow it), and the view of one, asked for only when the grid builds that item.
struct LazyGridItems {
    std::size_t count = 0;
    std::function<std::string(std::size_t)> id;
    std::function<AnyView(std::size_t)> make;
};

// How long a lazy grid rests after a jump before it builds its look-ahead rows (seconds).
inline constexpr double kLazyGridLookAheadDelay = 0.1;

// A grid laid out as Grid(GridOptions, ...) that builds only the rows the scroll view it is in
// shows, and `lookAheadRows` more on each side: a catalogue of thousands costs what a screenful
// does. After a jump that leaves none of the rows built in sight (a fling's step), only the rows
// in sight are built, and the look-ahead once no other jump has come for kLazyGridLookAheadDelay. Rows are built as they come within reach and dropped (with their views' state) once they
// leave it; an item keeps its node by its id while it stays within reach, whatever the rows
// around it do. Rows never built count at the mean height of those measured. Outside a scroll
// view every row is built (an off-screen picture shows them all).
AnyView LazyGrid(GridOptions options, LazyGridItems items, int lookAheadRows = 2);

// The same over a list shared with its owner: each item identified by `key(item)`, its view made
// by `make(item)`.
template <class Item, class Key, class Make>
AnyView LazyGrid(GridOptions options, std::shared_ptr<const std::vector<Item>> shared, Key key, Make make,
                 int lookAheadRows = 2) {
    return LazyGrid(std::move(options),
                    LazyGridItems{.count = shared->size(),
                                  .id = [shared, key](std::size_t i) { return std::string(key((*shared)[i])); },
                                  .make = [shared, make](std::size_t i) { return AnyView(make((*shared)[i])); }},
                    lookAheadRows);
}

} // namespace tessaly::platform
