#pragma once

#include "Platform/UI/AnyView.hpp"

#include <string>

namespace tessaly {

// Small texts the Weather and Sky pages share.

// The badge in a live preview's top trailing corner: medium 10.5 pt white text (at `opacity`) on
// a dark capsule, 10 pt in from both edges, hidden from accessibility.
platform::AnyView previewBadge(std::string text, double opacity);

// An explanatory note (a localisation key) in 11 pt: the accent colour when emphasised, else dim;
// it wraps onto as many lines as it needs.
platform::AnyView smallNote(const std::string& key, bool emphasis = false);

} // namespace tessaly
