/*
 * A function-local static, built once and returned by reference until the process exits.
 */
#include "Platform/System/HapticFeedbackPerformer.hpp"

namespace tessaly::platform {

HapticFeedbackPerformer& HapticFeedbackPerformer::defaultPerformer() {
    static HapticFeedbackPerformer performer;
    return performer;
}

} // namespace tessaly::platform
