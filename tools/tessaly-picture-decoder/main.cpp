// The picture decoder: decodes pictures (and videos' first frames) from outside tessaly for it,
// under limits the kernel holds it to, so that a picture whose decoding runs away ends this
// program and not tessaly.
// tessaly starts it with a socket as standard input and talks over it (IsolatedDecoder); it ends
// when the socket closes or after 30 s without a picture.
//
//   tessaly-picture-decoder --memory-bytes N --cpu-seconds N [--stall-for-tests busy|idle]
//
// --stall-for-tests makes every picture take forever instead of decoding it, using the processor
// (busy) or not (idle): how the tests show that the limits end a decoding that never finishes.
#include "Platform/Graphics/IsolatedDecoder.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/VideoPlayer.hpp"

#include <charconv>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

constexpr double kIdleSeconds = 30;

template <typename Number> bool parse(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value > 0;
}

// The first frame of the video in the open `file`, read through its descriptor's name.
tessaly::platform::Bitmap videoFrame(int file, int maxPixelSize) {
    using namespace tessaly::platform;
    try {
        return VideoPlayer::firstFrame("/proc/self/fd/" + std::to_string(file), maxPixelSize);
    } catch (const MediaError& error) {
        throw ImageError(error.which == MediaError::Case::unreadableFile ? ImageError::Case::corruptData
                                                                         : ImageError::Case::unsupportedFormat,
                         error.what());
    }
}

} // namespace

int main(int argc, char** argv) {
    tessaly::platform::IsolatedDecoderLimits limits;
    std::function<void()> stall;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i], value = argv[i + 1];
        bool ok = false;
        if (name == "--memory-bytes") ok = parse(value, limits.memoryBytes);
        if (name == "--cpu-seconds") ok = parse(value, limits.cpuSeconds);
        if (name == "--stall-for-tests" && value == "busy") {
            ok = true;
            stall = [] {
                volatile unsigned long spins = 0;
                for (;;) spins = spins + 1;
            };
        }
        if (name == "--stall-for-tests" && value == "idle") {
            ok = true;
            stall = [] {
                for (;;) ::pause();
            };
        }
        if (!ok) {
            std::fprintf(stderr, "tessaly-picture-decoder: bad argument %s %s\n", argv[i], argv[i + 1]);
            return 2;
        }
    }
    if (argc % 2 == 0) {
        std::fprintf(stderr, "tessaly-picture-decoder: an option without a value\n");
        return 2;
    }
    return tessaly::platform::IsolatedDecoder::serve(STDIN_FILENO, limits, kIdleSeconds, stall, videoFrame);
}
