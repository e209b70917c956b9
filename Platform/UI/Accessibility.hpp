#pragma once

#include "Platform/Graphics/Geometry.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::platform {

// What an accessibility element is and how it behaves; the bits combine.
enum class AccessibilityTraits : std::uint32_t {
    none = 0, button = 1, selected = 2, header = 4, modal = 8, toggle = 16,
    updatesFrequently = 32, staticText = 64, image = 128, adjustable = 256,
};
inline constexpr AccessibilityTraits operator|(AccessibilityTraits a, AccessibilityTraits b) {
    return AccessibilityTraits(std::uint32_t(a) | std::uint32_t(b));
}
inline constexpr AccessibilityTraits operator&(AccessibilityTraits a, AccessibilityTraits b) {
    return AccessibilityTraits(std::uint32_t(a) & std::uint32_t(b));
}
inline constexpr AccessibilityTraits operator~(AccessibilityTraits a) {
    return AccessibilityTraits(~std::uint32_t(a));
}
inline constexpr bool has(AccessibilityTraits set, AccessibilityTraits flag) {
    return (std::uint32_t(set) & std::uint32_t(flag)) != 0;
}

// How a view's children appear to assistive technology: `ignore` makes the view one element and
// hides its children; `combine` makes it one element whose label joins theirs; `contain` makes it
// a container element holding them.
enum class AccessibilityGrouping { ignore, combine, contain };

enum class AdjustmentDirection { increment, decrement };

// One element of a view tree as assistive technology sees it.
struct AccessibilityElement {
    std::string label, value, hint, identifier;
    AccessibilityTraits traits = AccessibilityTraits::none;
    Rect frame; // window coordinates, points
    bool isEnabled = true;
    std::function<void()> activate;
    std::function<void(AdjustmentDirection)> adjust;
    std::vector<AccessibilityElement> children;

    bool hasTrait(AccessibilityTraits trait) const { return has(traits, trait); }
    // The first element, depth first, whose label is `label`; null when there is none.
    const AccessibilityElement* find(std::string_view label) const;
    // Every element depth first (this one included).
    std::vector<const AccessibilityElement*> flattened() const;
};

// The accessibility settings a modifier put on one view.
struct AccessibilityProperties {
    std::optional<std::string> label, value, hint, identifier;
    AccessibilityTraits addedTraits = AccessibilityTraits::none;
    bool hidden = false;
    std::optional<AccessibilityGrouping> grouping;
    std::function<void()> activate;
    std::function<void(AdjustmentDirection)> adjust;
};

} // namespace tessaly::platform
