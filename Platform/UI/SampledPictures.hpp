#pragma once

namespace tessaly::platform {

// Pictures drawn at a scale are sampled once into device pixels and kept (at most 32 MiB) while
// the picture they came from lives, in one cache every display list of the process draws through.
class SampledPictures;

// The process's cache of sampled pictures, for the program's entry to hand to what releases
// pictures.
SampledPictures& processSampledPictures();

// Drops the kept samples of pictures that are gone now, at once rather than at the next draw: for
// a view full of pictures that has just closed.
void dropSamplesOfGonePictures(SampledPictures& samples);

} // namespace tessaly::platform
