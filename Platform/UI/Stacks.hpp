#pragma once

#include "Platform/UI/AnyView.hpp"

#include <optional>
#include <vector>

namespace tessaly::platform {

// Children side by side, left to right. Space offered along the row is shared out: views of a
// higher layout priority first, then the least flexible first, spacers last. Without a spacing,
// neighbours sit 8 apart (0 next to a spacer).
AnyView HStack(std::vector<AnyView> children);
AnyView HStack(VAlign alignment, std::vector<AnyView> children);
AnyView HStack(VAlign alignment, std::optional<double> spacing, std::vector<AnyView> children);

// Children one above the other, top to bottom, shared out like HStack.
AnyView VStack(std::vector<AnyView> children);
AnyView VStack(HAlign alignment, std::vector<AnyView> children);
AnyView VStack(HAlign alignment, std::optional<double> spacing, std::vector<AnyView> children);

// Children on top of each other (the last on top), aligned in the stack, which is as large as
// its largest child.
AnyView ZStack(std::vector<AnyView> children);
AnyView ZStack(Align alignment, std::vector<AnyView> children);

// Flexible space along the enclosing stack's axis, at least `minLength` long (8 by default).
AnyView Spacer(std::optional<double> minLength = std::nullopt);

} // namespace tessaly::platform
