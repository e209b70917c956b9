#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tessaly::platform {

// Moves window `number` to its new place in a window server's order of its own windows (front
// to back): the front, the back, or just above or below window `relativeTo` (the front when that
// one is not in the order). `Place` is the server's order place (front, back, above, below).
template <typename Place>
void placeInOrder(std::vector<std::int64_t>& order, std::int64_t number, Place place, std::int64_t relativeTo) {
    std::erase(order, number);
    auto at = order.begin();
    if (place == Place::back) at = order.end();
    if ((place == Place::above || place == Place::below) && relativeTo != 0) {
        const auto found = std::find(order.begin(), order.end(), relativeTo);
        if (found != order.end()) at = place == Place::above ? found : found + 1;
    }
    order.insert(at, number);
}

} // namespace tessaly::platform
