#include "Platform/System/SystemBeep.hpp"

namespace tessaly::platform {

SystemBeep& SystemBeep::shared() {
    static SystemBeep beep;
    return beep;
}

} // namespace tessaly::platform
