#pragma once

#include "Platform/UI/AnyView.hpp"
#include "Platform/UI/Binding.hpp"

#include <string>

namespace tessaly {

// The gallery's text search in a recessed well, with a clear button while it holds text.
struct SearchField {
    platform::Binding<std::string> text;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
