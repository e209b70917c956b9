/*
 * Checks the samples that the engine mixes from its players, and how it starts, pauses and copes
 * with a failing or lost device. Most tests use Fixture, whose offline output renders only when
 * pull() asks for frames, so positions and sample values can be worked out exactly. Pulled frames
 * are interleaved stereo, so frame n has its left sample at 2n and its right one at 2n + 1. The
 * last test instead lets an output pull on its own while the test thread schedules and stops
 * buffers.
 */
#include "Platform/Media/AudioEngine.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Media/FailingAudioOutput.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/NullAudioOutput.hpp"
#include "Platform/Media/OfflineAudioOutput.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace tessaly::platform {
namespace {

// A constant signal: every sample of every channel holds `level`.
std::shared_ptr<const AudioBuffer> constant(AudioFormat format, std::size_t frames, float level) {
    AudioBuffer buffer{.format = format};
    buffer.channels.assign(static_cast<std::size_t>(format.channelCount),
                           std::vector<float>(frames, level));
    return std::make_shared<const AudioBuffer>(std::move(buffer));
}

struct Levels {
    float left = 0, right = 0;
};

// at() throws if nothing was rendered, so an empty pull fails the test instead of reading out of
// bounds.
Levels firstFrame(const std::vector<float>& frames) {
    return {frames.at(0), frames.at(1)};
}

// The loop scope comes first because the engine is built from its loop, and because members are
// destroyed in reverse order, so the fixture lets go of the engine before the loop.
struct Fixture {
    ManualMainLoopScope scope;
    std::shared_ptr<OfflineAudioOutput> output = std::make_shared<OfflineAudioOutput>();
    std::shared_ptr<AudioEngine> engine = AudioEngine::make(output, scope.loop());
};

TEST(AudioEngine, VolumesPanAndTheMainMixerScaleEachChannel) {
    struct Case {
        int channels;
        float volume, pan, main;
        Levels expected;
    };
    // The source level is 0.5. Pan leaves the side it points to alone and scales the other by 1 -
    // |pan|; a mono source feeds both sides. In the fifth case the left is 0.5 x 0.5 x (1 - 0.35)
    // = 0.1625 and the right is 0.5 x 0.5 = 0.25.
    const Case cases[] = {
        {2, 1.0f, 0.0f, 1.0f, {0.5f, 0.5f}},      {2, 0.5f, 0.0f, 1.0f, {0.25f, 0.25f}},
        {2, 1.0f, -1.0f, 1.0f, {0.5f, 0.0f}},     {2, 1.0f, 0.5f, 1.0f, {0.25f, 0.5f}},
        {1, 1.0f, 0.35f, 0.5f, {0.1625f, 0.25f}}, {1, 0.8f, -0.8f, 1.0f, {0.4f, 0.08f}},
    };
    for (const auto& c : cases) {
        Fixture f;
        const AudioFormat format{.sampleRate = 48000, .channelCount = c.channels};
        auto player = f.engine->attachPlayer(format);
        player->scheduleBuffer(constant(format, 4800, 0.5f), AudioPlayerNode::Schedule::loops);
        player->setVolume(c.volume);
        player->setPan(c.pan);
        f.engine->setMainMixerVolume(c.main);
        player->play();
        f.engine->start();
        const auto levels = firstFrame(f.output->pull(64));
        EXPECT_NEAR(levels.left, c.expected.left, 1e-5) << c.channels << " ch, pan " << c.pan;
        EXPECT_NEAR(levels.right, c.expected.right, 1e-5) << c.channels << " ch, pan " << c.pan;
    }
}

TEST(AudioEngine, LoopsRepeatWithoutAGapAndOneShotsEnd) {
    Fixture f;
    const AudioFormat format{.sampleRate = 48000, .channelCount = 1};
    AudioBuffer ramp{.format = format, .channels = {std::vector<float>(100)}};
    for (int i = 0; i < 100; ++i)
        ramp.channels[0][static_cast<std::size_t>(i)] = static_cast<float>(i) / 100;
    auto looped = f.engine->attachPlayer(format);
    looped->scheduleBuffer(std::make_shared<const AudioBuffer>(ramp),
                           AudioPlayerNode::Schedule::loops);
    looped->play();
    f.engine->start();
    const auto frames = f.output->pull(250);
    // Frame 150, for example, must hold 0.50 again, the value of sample 50 in the second pass.
    for (int i = 0; i < 250; ++i)
        ASSERT_FLOAT_EQ(frames[static_cast<std::size_t>(2 * i)], (i % 100) / 100.0f) << i;

    // A silent player keeps moving through its buffer.
    looped->setVolume(0.0f);
    (void)f.output->pull(30);
    looped->setVolume(1.0f);
    // 250 + 30 = 280 frames have gone by, so the next one is sample 80 of the third pass.
    EXPECT_FLOAT_EQ(f.output->pull(1)[0], 0.8f);

    // Stopped so that its ramp is not mixed into the one-shot's samples.
    looped->stop();
    auto once = f.engine->attachPlayer(format);
    once->scheduleBuffer(constant(format, 10, 1.0f));
    once->play();
    const auto shot = f.output->pull(20);
    // The buffer has ten frames: frame 9 is its last and frame 10 is already silence.
    EXPECT_FLOAT_EQ(shot[2 * 9], 1.0f);
    EXPECT_FLOAT_EQ(shot[2 * 10], 0.0f);
    // Running out of buffers does not stop a player.
    EXPECT_TRUE(once->isPlaying());
}

TEST(AudioEngine, ConvertsTheSampleRateOfAPlayer) {
    Fixture f;
    const AudioFormat slow{.sampleRate = 24000, .channelCount = 1};
    AudioBuffer ramp{.format = slow, .channels = {{0.0f, 0.2f, 0.4f, 0.6f}}};
    auto player = f.engine->attachPlayer(slow);
    player->scheduleBuffer(std::make_shared<const AudioBuffer>(ramp));
    player->play();
    f.engine->start();
    const auto frames = f.output->pull(4);
    // Each output frame advances half a source frame, so frame 1 lies at source position 0.5 and
    // frame 3 at 1.5, between 0.2 and 0.4.
    EXPECT_NEAR(frames[2], 0.1f, 1e-6); // halfway between the first two samples
    EXPECT_NEAR(frames[6], 0.3f, 1e-6);
}

TEST(AudioEngine, PauseKeepsPositionsAndStartResumes) {
    Fixture f;
    const AudioFormat format{.sampleRate = 48000, .channelCount = 1};
    AudioBuffer ramp{.format = format, .channels = {std::vector<float>(1000)}};
    for (int i = 0; i < 1000; ++i)
        ramp.channels[0][static_cast<std::size_t>(i)] = static_cast<float>(i) / 1000;
    auto player = f.engine->attachPlayer(format);
    player->scheduleBuffer(std::make_shared<const AudioBuffer>(ramp),
                           AudioPlayerNode::Schedule::loops);
    player->play();
    f.engine->start();
    (void)f.output->pull(100);
    f.engine->pause();
    EXPECT_FALSE(f.engine->isRunning());
    // A paused engine renders nothing, and this pull must not advance the player.
    EXPECT_TRUE(f.output->pull(10).empty());
    player->setVolume(0.5f); // parameters set while paused apply on resume
    f.engine->start();
    // 100 frames were played before the pause, so playback resumes at sample 100, which is 0.1,
    // scaled by the new volume.
    EXPECT_FLOAT_EQ(f.output->pull(1)[0], 0.5f * 0.1f);
}

TEST(AudioEngine, AFailingDeviceLeavesTheEngineStopped) {
    ManualMainLoopScope scope;
    auto output = std::make_shared<FailingAudioOutput>();
    auto engine = AudioEngine::make(output, scope.loop());
    EXPECT_THROW(engine->start(), MediaError);
    EXPECT_FALSE(engine->isRunning());
    // The failed start must leave the engine stopped, so that a second start() tries the device
    // again; the attempt count confirms it.
    EXPECT_THROW(engine->start(), MediaError);
    EXPECT_EQ(output->attempts(), 2);
}

TEST(AudioEngine, ALostDeviceStopsTheEngineAndTellsTheMainLoop) {
    Fixture f;
    int changes = 0;
    f.engine->setConfigurationChangeHandler([&] { ++changes; });
    f.engine->start();
    f.output->loseDevice();
    EXPECT_EQ(changes, 0); // not on the audio thread
    // The change notice is queued on the main loop, and the handler runs only when that loop is
    // pumped.
    f.scope.loop().runPending();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(f.engine->isRunning());
    f.engine->start();
    // The restart has to open the device again, which gives one start before the loss and one
    // after.
    EXPECT_EQ(f.output->startCount(), 2);
}

TEST(AudioEngine, TheNullOutputPullsFramesAtItsOwnPace) {
    ManualMainLoopScope scope;
    auto output = std::make_shared<NullAudioOutput>(256);
    auto engine = AudioEngine::make(output, scope.loop());
    const AudioFormat format{.sampleRate = 48000, .channelCount = 2};
    auto player = engine->attachPlayer(format);
    // Buffers handed over while the audio thread runs, and dropped again, go through the rings.
    for (int round = 0; round < 50; ++round) {
        // Round 0 schedules and stops with the engine not started; the other 49 do so while it
        // runs.
        if (round == 1) engine->start();
        player->scheduleBuffer(constant(format, 480, 0.1f), AudioPlayerNode::Schedule::once);
        player->play();
        // A buffer lasts 480 / 48000 s = 10 ms, far longer than this sleep, so stop() usually
        // drops it unfinished.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        player->stop();
    }
    EXPECT_TRUE(output->isStarted());
    engine->pause();
    EXPECT_FALSE(output->isStarted());
}

} // namespace
} // namespace tessaly::platform
