#pragma once

#include "Platform/UI/AnyView.hpp"

#include <string>

namespace tessaly::platform {

// A named symbol drawn like text: sized by the environment's font (a square of 1.2 font sizes),
// thickened by its weight, in the foreground colour, sitting on the text baseline. A name the
// symbol table does not know takes its room and draws nothing.
AnyView Symbol(std::string name);

inline constexpr double kSymbolScale = 1.2;

} // namespace tessaly::platform
