/*
 * Disallowing the cover also hides one already showing.
 */
#include "TessalyApp/LockScreen/LockScreenModel.hpp"

namespace tessaly {

void LockScreenModel::setOpensCover(bool opens) {
    mOpensCover = opens;
    // Allowing it leaves showsCover as it was.
    if (!opens && showsCover) showsCover = false;
}

} // namespace tessaly
