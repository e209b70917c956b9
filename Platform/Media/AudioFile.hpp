#pragma once

#include "Platform/Media/AudioBuffer.hpp"
#include "Platform/Media/AudioFormat.hpp"

#include <filesystem>

namespace tessaly::platform {

// Whole sound files in and out, through FFmpeg. Any thread.
namespace AudioFile {

// The format the file's audio decodes to: its own sample rate and channel count.
// Throws MediaError (unreadableFile, noAudioStream).
[[nodiscard]] AudioFormat processingFormat(const std::filesystem::path& file);

// The longest sound read() decodes unless told otherwise: ten minutes, 230 MB of stereo float
// at 48 kHz. A small compressed file can hold hours of silence.
inline constexpr double kMaximumReadSeconds = 600;

// Decodes the whole file into de-interleaved float PCM in its processing format. Sound past
// `maximumSeconds` (counted as it decodes, whatever the file announces; 0: no limit) fails with
// tooLong before more of it is held. Throws MediaError (unreadableFile, noAudioStream,
// unsupportedCodec, tooLong).
[[nodiscard]] AudioBuffer read(const std::filesystem::path& file,
                               double maximumSeconds = kMaximumReadSeconds);

// Encodes the buffer as AAC in an MPEG-4 audio (".m4a") file at about `bitsPerSecond` per
// channel, written all-or-nothing. Throws MediaError (encodeFailed).
void writeM4a(const std::filesystem::path& file, const AudioBuffer& buffer,
              int bitsPerSecond = 48000);

} // namespace AudioFile

} // namespace tessaly::platform
