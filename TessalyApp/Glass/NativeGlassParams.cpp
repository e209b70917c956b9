/*
 * Defines the card preset from the struct's member defaults, overriding none.
 */
#include "TessalyApp/Glass/NativeGlassParams.hpp"

namespace tessaly {

const NativeGlassParams NativeGlassParams::card{};

} // namespace tessaly
