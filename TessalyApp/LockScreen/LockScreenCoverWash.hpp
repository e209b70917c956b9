#pragma once

#include <memory>

namespace tessaly {

namespace platform {
class Bitmap;
}

// The blurred wash of the artwork behind the full-screen cover: the artwork reduced to 48 x 48
// pixels and blurred, made on the CPU once per artwork picture. Main thread only.
namespace LockScreenCoverWash {

using Picture = std::shared_ptr<const platform::Bitmap>;

// The wash of `source`, from a one-entry cache keyed by the very picture object.
Picture image(const Picture& source);
// A new 48 x 48 opaque wash (gaussian blur of sigma 5, edges extended); none for an empty picture.
Picture blurred(const platform::Bitmap& source);

} // namespace LockScreenCoverWash

} // namespace tessaly
