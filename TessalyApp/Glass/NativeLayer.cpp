/*
 * Reads a keyed value as a double, whether stored as double or long long; a missing key or another
 * type, bool included, gives the fallback.
 */
#include "TessalyApp/Glass/NativeLayer.hpp"

namespace tessaly {

double NativeLayer::number(const std::string& key, double fallback) const {
    const NativeValue* found = value(key);
    if (!found) return fallback;
    if (const auto* d = std::get_if<double>(found)) return *d;
    if (const auto* i = std::get_if<long long>(found)) return double(*i);
    return fallback;
}

} // namespace tessaly
