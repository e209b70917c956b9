/*
 * Defines both colours from the same pair of hex values, so they differ just in the last two
 * arguments.
 */
#include "TessalyApp/Glass/Readout.hpp"

#include "TessalyApp/Glass/Glass.hpp"

namespace tessaly {

const platform::DynamicColor Readout::ink = Glass::dynamicNSColor(0x1D1D1F, 0xF5F5F7, 1, 1);
const platform::DynamicColor Readout::dim = Glass::dynamicNSColor(0x1D1D1F, 0xF5F5F7, 0.56, 0.58);

} // namespace tessaly
