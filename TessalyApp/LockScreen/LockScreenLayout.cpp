#include "TessalyApp/LockScreen/LockScreenLayout.hpp"

#include <cmath>
#include <cstdio>

namespace tessaly {

std::string LockScreenLayout::time(double seconds) {
    // Beyond this the text would be meaningless anyway; it keeps the cast defined.
    const double bounded = std::isfinite(seconds) ? std::min(std::max(seconds, 0.0), 1e15) : 0;
    const auto whole = static_cast<long long>(std::floor(bounded));
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

} // namespace tessaly
