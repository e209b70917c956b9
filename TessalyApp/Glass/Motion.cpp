/*
 * Defines the shared spring once, so its users move alike.
 */
#include "TessalyApp/Glass/Motion.hpp"

namespace tessaly {

const platform::Animation Motion::snappy = platform::Animation::spring({.response = 0.32, .damping = 0.72});

} // namespace tessaly
