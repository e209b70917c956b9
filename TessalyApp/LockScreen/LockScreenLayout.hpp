#pragma once

#include <string>

namespace tessaly {

namespace LockScreenLayout {

// Whole seconds as "m:ss" (minutes are not folded into hours); negative times show 0:00.
std::string time(double seconds);

} // namespace LockScreenLayout

} // namespace tessaly
