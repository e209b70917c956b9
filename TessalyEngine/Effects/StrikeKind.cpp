/*
 * Turns a lightning shape into its text and back. The reverse lookup tries the forward one on
 * allStrikeKinds, so a shape missing from that array could be written but not read back.
 */
#include "TessalyEngine/Effects/StrikeKind.hpp"

namespace tessaly {

std::string_view rawValue(StrikeKind kind) {
    switch (kind) {
    case StrikeKind::forked: return "forked";
    case StrikeKind::tree: return "tree";
    case StrikeKind::sheet: return "sheet";
    case StrikeKind::crawler: return "crawler";
    case StrikeKind::distant: return "distant";
    case StrikeKind::double_: return "double";
    case StrikeKind::close: return "close";
    }
    return "forked";
}

std::optional<StrikeKind> strikeKindFromRawValue(std::string_view text) {
    for (const StrikeKind kind : allStrikeKinds)
        if (rawValue(kind) == text) return kind;
    return std::nullopt;
}

} // namespace tessaly
