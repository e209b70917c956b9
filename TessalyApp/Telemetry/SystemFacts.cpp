/*
 * Asks the kernel through uname for the machine type, and answers "unknown" if that call fails.
 */
#include "TessalyApp/Telemetry/SystemFacts.hpp"

#include <sys/utsname.h>

namespace tessaly::SystemFacts {

std::string arch() {
    utsname name{};
    if (uname(&name) != 0) return "unknown";
    return name.machine;
}

} // namespace tessaly::SystemFacts
