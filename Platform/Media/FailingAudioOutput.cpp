/*
 * Counts each start before throwing audioDeviceFailed, so attempts() includes the starts that
 * failed.
 */
#include "Platform/Media/FailingAudioOutput.hpp"

#include "Platform/Media/MediaError.hpp"

namespace tessaly::platform {

void FailingAudioOutput::start(AudioFormat, Render, DeviceLost) {
    ++mAttempts;
    throw MediaError(MediaError::Case::audioDeviceFailed, "the sound device is not available");
}

} // namespace tessaly::platform
