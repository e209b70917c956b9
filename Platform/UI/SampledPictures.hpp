#pragma once

namespace tessaly::platform {

// Pictures drawn at a scale are sampled once into device pixels and kept (at most 32 MiB) while
// the picture they came from lives. This drops the kept samples of pictures that are gone now,
// at once rather than at the next draw: for a view full of pictures that has just closed.
void dropSamplesOfGonePictures();

} // namespace tessaly::platform
