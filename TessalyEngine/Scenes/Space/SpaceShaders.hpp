#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tessaly {

// What the black-hole and cosmos shader programs share: the full-screen triangle (space_vertex),
// hashes and value noise, the procedural star field, the separable blur pass
// (space_blur_fragment) and the final tone step (develop), as GLSL source text both programs begin
// with; and the conversion of float tables to half floats for upload.
namespace SpaceShaders {

// The shared shader header.
std::string_view header();
// Each float as an IEEE 754 half, rounded to nearest even.
std::vector<std::uint16_t> halves(std::span<const float> values);

} // namespace SpaceShaders
} // namespace tessaly
