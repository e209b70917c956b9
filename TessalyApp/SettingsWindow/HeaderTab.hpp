#pragma once

#include <concepts>
#include <string>

namespace tessaly {

// The enumerations whose cases are the top-bar tabs of a settings section: each lists its cases
// in order (`allCases(Tab{})`) and gives each a title (`title(tab)`, a localisation key). The
// content panel lays a section's tabs out in the order of its cases.
template <class Tab>
concept HeaderTab = std::equality_comparable<Tab> && requires(Tab tab) {
    { title(tab) } -> std::convertible_to<std::string>;
    { allCases(tab) };
};

} // namespace tessaly
