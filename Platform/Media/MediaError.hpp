#pragma once

#include <stdexcept>
#include <string>

namespace tessaly::platform {

// Why a media file could not be played or written, or sound could not start. The message carries the library's own words.
struct MediaError : std::runtime_error {
    enum class Case {
        unreadableFile,   // the file could not be opened or its streams not read
        noVideoStream,    // the file holds no video
        unsupportedCodec, // no decoder (or encoder) for the codec, or it would not open
        noAudioStream,    // the file holds no audio
        encodeFailed,     // a sound could not be encoded or written
        audioDeviceFailed, // the sound device could not be opened or started
        tooLong,          // a sound longer than the reader accepts
    };
    Case which;
    MediaError(Case which, const std::string& message);
};

} // namespace tessaly::platform
