#pragma once

#include "Platform/Graphics/Path.hpp"

namespace tessaly::platform {

// Whether `point` is inside `path` by the non-zero winding rule (curves flattened finely enough
// for hit testing).
bool pathContains(const Path& path, Point point);

// The inverse of an affine transform (the identity when it cannot be inverted).
AffineTransform inverted(const AffineTransform& transform);

} // namespace tessaly::platform
