#pragma once

#include "Platform/UI/Animation.hpp"

namespace tessaly {

// Named animations of the kit.
struct Motion {
    Motion() = delete;
    // A spring of response 0.32 s and damping fraction 0.72.
    static const platform::Animation snappy;
};

} // namespace tessaly
