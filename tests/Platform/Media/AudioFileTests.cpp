/*
 * Round-trips generated sine tones through `AudioFile` and checks what comes back, then feeds it
 * input it must refuse. Each test works in its own temporary folder: a tone is built in memory,
 * written as .m4a, and read back as one float vector per channel. AAC is lossy, so the tests
 * compare format, length within a tolerance and loudness, not single samples. Refusals are checked
 * by the `MediaError` they throw, in several places down to its case.
 */
#include "Platform/Media/AudioFile.hpp"

#include "Platform/Media/MediaError.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>

namespace tessaly::platform {
namespace {

// Each channel gets its own multiple of the frequency, so 440 gives 440 Hz in channel 0 and 880 Hz
// in channel 1. The frame count is truncated to a whole number: 48000 x 1.0 gives 48000 samples
// per channel.
AudioBuffer sine(double rate, int channels, double seconds, double frequency) {
    AudioBuffer buffer{.format = {.sampleRate = rate, .channelCount = channels}};
    const auto frames = static_cast<std::size_t>(rate * seconds);
    for (int channel = 0; channel < channels; ++channel) {
        std::vector<float> samples(frames);
        for (std::size_t i = 0; i < frames; ++i)
            samples[i] = static_cast<float>(
                0.5 * std::sin(2 * std::numbers::pi * frequency * (channel + 1) * i / rate));
        buffer.channels.push_back(std::move(samples));
    }
    return buffer;
}

// Measures the half-open range from `from` up to but not including `to`. The range must not be
// empty, which would divide by zero, and must lie within the samples, as nothing checks it here.
double rms(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += samples[i] * samples[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

TEST(AudioFile, EncodesAndDecodesWholeFilesAsPlanarFloat) {
    testing::TemporaryDirectory folder;
    struct Case {
        double rate;
        int channels;
    };
    for (const auto [rate, channels] : {Case{48000, 2}, Case{44100, 1}}) {
        const auto file = folder / ("tone-" + std::to_string(channels) + ".m4a");
        AudioFile::writeM4a(file, sine(rate, channels, 1.0, 440));
        // The folder holds one file after the stereo pass and two after the mono one, so a write
        // may leave nothing beside its result.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}),
                  channels == 2 ? 1 : 2);
        const AudioFormat expected{.sampleRate = rate, .channelCount = channels};
        EXPECT_EQ(AudioFile::processingFormat(file), expected);
        const auto decoded = AudioFile::read(file);
        ASSERT_EQ(decoded.format, expected);
        ASSERT_EQ(decoded.channels.size(), static_cast<std::size_t>(channels));
        // The encoder's priming is trimmed: the length is the written one, give or take a frame.
        EXPECT_NEAR(static_cast<double>(decoded.frameLength()), rate, 1024.0) << rate;
        // The window from 4800 to 38400 skips both ends of the tone, where the codec's edges would
        // disturb the level. At 48000 Hz that is 0.1 s to 0.8 s.
        for (const auto& channel : decoded.channels) {
            EXPECT_EQ(channel.size(), decoded.frameLength());
            // A sine of amplitude 0.5 has an RMS of 0.354; AAC keeps it close.
            EXPECT_NEAR(rms(channel, 4800, 38400), 0.354, 0.03);
        }
    }
}

TEST(AudioFile, BadFilesFailWithTheirCase) {
    testing::TemporaryDirectory folder;
    EXPECT_THROW((void)AudioFile::read(folder / "missing.m4a"), MediaError);
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the read.
    std::ofstream(folder / "noise.m4a") << "not a sound at all";
    try {
        (void)AudioFile::read(folder / "noise.m4a");
        FAIL() << "garbage decoded";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.which, MediaError::Case::unreadableFile);
    }
    // A FIFO nobody writes would hold its reader for good: it is refused before it is read.
    ASSERT_EQ(::mkfifo((folder / "unwritten.m4a").c_str(), 0600), 0);
    try {
        (void)AudioFile::processingFormat(folder / "unwritten.m4a");
        FAIL() << "a FIFO opened";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.which, MediaError::Case::unreadableFile);
        EXPECT_NE(std::string(error.what()).find("is not a regular file"), std::string::npos) << error.what();
    }
    std::filesystem::remove(folder / "unwritten.m4a");
    EXPECT_THROW(AudioFile::writeM4a(folder / "empty.m4a", AudioBuffer{}), MediaError);
    EXPECT_FALSE(std::filesystem::exists(folder / "empty.m4a"));
    // Channels of 4800 and 10 samples match the channel count but not each other in length, which
    // is enough to refuse the write.
    const AudioBuffer ragged{.format = {.sampleRate = 48000, .channelCount = 2},
                             .channels = {std::vector<float>(4800), std::vector<float>(10)}};
    EXPECT_THROW(AudioFile::writeM4a(folder / "ragged.m4a", ragged), MediaError);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()) ||
                !std::filesystem::exists(folder / "ragged.m4a"));
}

// A few hundred bytes can hold hours of silence: the decoder stops at the length cap, counted
// as it decodes.
TEST(AudioFile, SoundsPastTheLengthCapAreRefused) {
    testing::TemporaryDirectory folder;
    const auto file = folder / "three-seconds.m4a";
    AudioFile::writeM4a(file, sine(48000, 2, 3.0, 220));
    struct Case {
        double maximumSeconds;
        bool refused;
    };
    // For a 3 s tone, 2.9 is just too short, while 3.2 leaves room for a decoded length slightly
    // over the written one. A maximum of 0 does not refuse the tone either.
    for (const auto [maximumSeconds, refused] : {Case{1, true}, Case{2.9, true}, Case{3.2, false},
                                                 Case{0, false}, Case{AudioFile::kMaximumReadSeconds, false}}) {
        // Both ways out check `refused`, so a missing error fails as surely as an unexpected one.
        try {
            const auto decoded = AudioFile::read(file, maximumSeconds);
            EXPECT_FALSE(refused) << maximumSeconds;
            EXPECT_NEAR(static_cast<double>(decoded.frameLength()), 3 * 48000.0, 1024.0);
        } catch (const MediaError& error) {
            EXPECT_TRUE(refused) << maximumSeconds << ": " << error.what();
            EXPECT_EQ(error.which, MediaError::Case::tooLong) << maximumSeconds;
        }
    }
}

} // namespace
} // namespace tessaly::platform
