/*
 * Maps each reason of an energy decision to its fixed name, as a view of a string literal that
 * stays valid for the whole run.
 */
#include "TessalyEngine/Scenes/EnergyDecision.hpp"

namespace tessaly {

std::string_view rawValue(EnergyDecision::Reason reason) {
    using Reason = EnergyDecision::Reason;
    switch (reason) {
    case Reason::running: return "running";
    case Reason::asleep: return "asleep";
    case Reason::locked: return "locked";
    case Reason::covered: return "covered";
    case Reason::tooHot: return "tooHot";
    case Reason::lowMemory: return "lowMemory";
    case Reason::battery: return "battery";
    case Reason::lowPowerMode: return "lowPowerMode";
    }
    // Reached only by a value outside the enumerators.
    return {};
}

} // namespace tessaly
