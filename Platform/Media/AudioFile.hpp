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

// Decodes the whole file into de-interleaved float PCM in its processing format.
// Throws MediaError (unreadableFile, noAudioStream, unsupportedCodec).
[[nodiscard]] AudioBuffer read(const std::filesystem::path& file);

// Encodes the buffer as AAC in an MPEG-4 audio (".m4a") file at about `bitsPerSecond` per
// channel, written all-or-nothing. Throws MediaError (encodeFailed).
void writeM4a(const std::filesystem::path& file, const AudioBuffer& buffer,
              int bitsPerSecond = 48000);

} // namespace AudioFile

} // namespace tessaly::platform
