/*
 * Walks an accessibility element tree by recursion and hands out pointers into the tree itself, so
 * they hold only while its elements are neither moved nor destroyed.
 */
#include "Platform/UI/Accessibility.hpp"

namespace tessaly::platform {

const AccessibilityElement* AccessibilityElement::find(std::string_view wanted) const {
    if (label == wanted) return this;
    for (const auto& child : children)
        if (const auto* found = child.find(wanted)) return found;
    return nullptr;
}

std::vector<const AccessibilityElement*> AccessibilityElement::flattened() const {
    std::vector<const AccessibilityElement*> all{this};
    for (const auto& child : children) {
        auto below = child.flattened();
        // The child's list starts with the child itself, so parents precede their descendants.
        all.insert(all.end(), below.begin(), below.end());
    }
    return all;
}

} // namespace tessaly::platform
