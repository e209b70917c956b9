#pragma once

#include "Platform/UI/AnyView.hpp"

#include <string>

namespace tessaly {

// A label and its value on one line inside a readout panel, read together by accessibility. A
// value too long for the row is cut in the middle.
struct ReadoutRow {
    std::string label; // localisation key
    std::string value; // localisation key; a value without a table entry shows as it is
    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
