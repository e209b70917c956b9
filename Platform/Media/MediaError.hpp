#pragma once

#include <stdexcept>
#include <string>

namespace tessaly::platform {

// Why a media file could not be played. The message carries the library's own words.
struct MediaError : std::runtime_error {
    enum class Case {
        unreadableFile,   // the file could not be opened or its streams not read
        noVideoStream,    // the file holds no video
        unsupportedCodec, // no decoder for the video's codec, or it would not open
    };
    Case which;
    MediaError(Case which, const std::string& message);
};

} // namespace tessaly::platform
