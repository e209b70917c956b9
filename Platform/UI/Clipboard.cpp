#include "Platform/UI/Clipboard.hpp"

namespace tessaly::platform {

Clipboard& Clipboard::general() {
    static Clipboard* clipboard = new Clipboard();
    return *clipboard;
}

} // namespace tessaly::platform
