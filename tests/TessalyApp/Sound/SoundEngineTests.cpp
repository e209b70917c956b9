/*
 * Runs SoundEngine on the real sound files with an output that renders on request and a clock
 * moved by hand. Setting targets starts the device and loads the loops that are wanted; ticks then
 * glide their gains, and housekeeping later releases silent audio and pauses the device. Thunder
 * goes through a small set of voices beside the loops, with its own cache. The clock and the
 * rendering are separate: advancing the loop fires timers, while pulling frames measures what is
 * heard at that point.
 */
#include "TessalyApp/Sound/SoundEngine.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Media/AudioEngine.hpp"
#include "Platform/Media/FailingAudioOutput.hpp"
#include "Platform/Media/OfflineAudioOutput.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tessaly {
namespace {

const std::filesystem::path kSounds = std::filesystem::path(TESSALY_RESOURCES_DIR) / "Sounds";

// Starts with every layer at zero, so a layer left out of the list is an explicit request for
// silence.
SoundGains only(std::initializer_list<std::pair<const SoundLayer, double>> wanted) {
    SoundGains gains;
    for (const auto layer : allSoundLayers)
        gains[layer] = 0;
    for (const auto& [layer, gain] : wanted)
        gains[layer] = gain;
    return gains;
}

struct ChannelLevels {
    double left = 0, right = 0;
};

// RMS of each channel over `frames` rendered frames.
ChannelLevels levels(platform::OfflineAudioOutput& output, int frames = 4800) {
    const auto samples = output.pull(frames);
    ChannelLevels result;
    // With nothing rendered, both levels are zero, and the loop below would otherwise read past
    // the end.
    if (samples.empty()) return result;
    // The frames are interleaved, left at 2 * i and right at 2 * i + 1. The result holds the sums
    // of squares until the roots are taken at the end.
    for (int i = 0; i < frames; ++i) {
        result.left +=
            samples[static_cast<std::size_t>(2 * i)] * samples[static_cast<std::size_t>(2 * i)];
        result.right += samples[static_cast<std::size_t>(2 * i + 1)] *
                        samples[static_cast<std::size_t>(2 * i + 1)];
    }
    return {std::sqrt(result.left / frames), std::sqrt(result.right / frames)};
}

struct Fixture {
    platform::ManualMainLoopScope scope;
    platform::MainLoop& loop = scope.loop();
    std::shared_ptr<platform::OfflineAudioOutput> output =
        std::make_shared<platform::OfflineAudioOutput>();
    std::shared_ptr<SoundEngine> engine = SoundEngine::make(output, loop, kSounds);
    // Lets the glide run to its end.
    void settle() {
        // 400 ticks are well above the 160 that a full glide from 0 to 1 takes.
        for (int i = 0; i < 400 && engine->isGliding(); ++i)
            loop.advance(SoundEngine::kGlideStep);
    }
};

TEST(SoundEngine, GlidesAtTheTimeConstant) {
    struct Case {
        double target;
        int ticks;
    };
    // Each tick closes 4.65% of the remaining gap, so a larger target takes longer. The gap left
    // is 0.5 * 0.9535^146 ≈ 0.00048 in the first case and 0.9535^160 ≈ 0.00049 in the second, both
    // just under 0.0005, where the gain lands on its target.
    for (const auto c : {Case{0.5, 146}, Case{1.0, 160}}) {
        Fixture f;
        f.engine->setTargets(only({{SoundLayer::rainSteady, c.target}}));
        EXPECT_TRUE(f.engine->isGliding());
        f.engine->tick();
        EXPECT_NEAR(f.engine->current(SoundLayer::rainSteady), c.target * 0.0465, 1e-4);
        int ticks = 1;
        // The exact comparison works because the last tick sets the gain to the target itself. The
        // limit keeps a glide that never lands from running forever.
        while (f.engine->current(SoundLayer::rainSteady) != c.target && ticks < 1000) {
            f.engine->tick();
            ++ticks;
        }
        EXPECT_EQ(ticks, c.ticks) << c.target;
        EXPECT_FALSE(f.engine->isGliding());
    }
}

TEST(SoundEngine, PlaysTheWantedLoopsAtTheirGainsAndGoesQuietAfterwards) {
    Fixture f;
    f.engine->setMasterVolume(1.0);
    f.engine->setTargets(only({{SoundLayer::rainSteady, 0.8}}));
    EXPECT_TRUE(f.engine->isRunning());
    EXPECT_EQ(f.engine->residentLayers(), (std::set<SoundLayer>{SoundLayer::rainSteady}));
    f.settle();
    const auto loud = levels(*f.output);
    EXPECT_GT(loud.left, 0.01);
    EXPECT_GT(loud.right, 0.01);
    EXPECT_FLOAT_EQ(f.engine->player(SoundLayer::rainSteady)->volume(), 0.8f);

    // Half the master volume gives half the level in each channel.
    f.engine->setMasterVolume(0.5);
    // The layer is already at its gain, but a new master volume has to start the ticks again,
    // since it is a tick that hands the volume to the player.
    EXPECT_TRUE(f.engine->isGliding());
    f.loop.advance(SoundEngine::kGlideStep);
    EXPECT_FLOAT_EQ(f.engine->player(SoundLayer::rainSteady)->volume(), 0.4f);
    f.settle();

    // Silence: the loop glides down, the device pauses 3 s later and the audio is let go.
    f.engine->setTargets({});
    f.settle();
    EXPECT_EQ(f.engine->current(SoundLayer::rainSteady), 0.0);
    EXPECT_TRUE(f.engine->isRunning());
    EXPECT_LT(levels(*f.output).left, 1e-6);
    f.loop.advance(2.9);
    EXPECT_TRUE(f.engine->isRunning());
    f.loop.advance(1.2); // the housekeeping timer may fire up to 1 s late
    EXPECT_FALSE(f.engine->isRunning());
    // Pausing the device releases the audio at once, without the 30 s that a silent loop gets
    // while others play. No timer is left to wake the program.
    EXPECT_TRUE(f.engine->residentLayers().empty());
    EXPECT_FALSE(f.engine->hasHousekeeping());
}

TEST(SoundEngine, ALoopSilentFor30SecondsIsReleasedUnlessWantedAgain) {
    Fixture f;
    // Steady rain stays wanted throughout this test, which keeps the device running. Otherwise it
    // would pause after 3 s of silence and let the breeze go long before its 30 s.
    f.engine->setTargets(only({{SoundLayer::rainSteady, 0.5}, {SoundLayer::windBreeze, 0.5}}));
    f.settle();
    f.engine->setTargets(only({{SoundLayer::rainSteady, 0.5}}));
    f.settle();
    ASSERT_TRUE(f.engine->silentSince().contains(SoundLayer::windBreeze));
    f.loop.advance(20);
    EXPECT_TRUE(f.engine->residentLayers().contains(SoundLayer::windBreeze));
    // 20 + 11.5 = 31.5 s of silence: the 30 s, and room for a timer that may come up to 1 s late.
    f.loop.advance(11.5);
    EXPECT_EQ(f.engine->residentLayers(), (std::set<SoundLayer>{SoundLayer::rainSteady}));
    EXPECT_EQ(f.engine->current(SoundLayer::windBreeze), 0.0);

    // Wanted again before the release: the mark goes and the audio stays.
    f.engine->setTargets(only({{SoundLayer::rainSteady, 0.5}, {SoundLayer::windGale, 0.4}}));
    f.settle();
    f.engine->setTargets(only({{SoundLayer::rainSteady, 0.5}}));
    f.settle();
    f.loop.advance(10);
    // The gale has been silent for 10 s. The mark must go as soon as it is wanted, before any
    // tick, or the 40 s below would count towards its release while it plays.
    f.engine->setTargets(only({{SoundLayer::rainSteady, 0.5}, {SoundLayer::windGale, 0.4}}));
    EXPECT_FALSE(f.engine->silentSince().contains(SoundLayer::windGale));
    f.settle();
    f.loop.advance(40);
    EXPECT_TRUE(f.engine->residentLayers().contains(SoundLayer::windGale));
}

TEST(SoundEngine, ThunderSoundsAfterItsDelayAndKeepsTheDeviceUpForItsTail) {
    Fixture f;
    f.engine->setMasterVolume(1.0);
    f.engine->setThunderVolume(1.0);
    f.engine->play({.file = "thunder-forked-1", .delay = 2, .gain = 1, .pan = 0});
    // The device starts with the strike and not with the sound, so it is already up when the delay
    // ends.
    EXPECT_TRUE(f.engine->isRunning());
    f.loop.advance(1.9);
    EXPECT_LT(levels(*f.output).left, 1e-6);
    // The clock passes 2 s here, at 1.9 + 0.2 = 2.1.
    f.loop.advance(0.2);
    const auto heard = levels(*f.output, 24000);
    EXPECT_GT(heard.left, 0.005);
    EXPECT_NEAR(heard.left, heard.right, 1e-6);
    f.loop.advance(15);
    EXPECT_TRUE(f.engine->isRunning()); // 17 s after the strike: the tail and 3 s of grace
    // Now 2.1 + 15 + 4 = 21.1 s after the strike. The pause also empties the thunder cache.
    f.loop.advance(4);
    EXPECT_FALSE(f.engine->isRunning());
    EXPECT_TRUE(f.engine->thunderCache().values.empty());
}

TEST(SoundEngine, AFourthThunderReplacesTheOldest) {
    Fixture f;
    f.engine->setMasterVolume(1.0);
    // The engine has three voices. The oldest thunder is the one on the left, and the others are
    // panned fully right, so the left channel shows whether it still sounds.
    f.engine->play({.file = "thunder-close-1", .delay = 0, .gain = 1, .pan = -1}); // left only
    f.engine->play({.file = "thunder-close-2", .delay = 0, .gain = 1, .pan = 1});
    f.engine->play({.file = "thunder-tree-1", .delay = 0, .gain = 1, .pan = 1});
    f.loop.runPending();
    EXPECT_GT(levels(*f.output).left, 0.001);
    f.engine->play({.file = "thunder-tree-2", .delay = 0, .gain = 1, .pan = 1});
    f.loop.runPending();
    const auto after = levels(*f.output);
    // Exactly zero, not just quiet: the first thunder was cut off and its voice given to the
    // fourth.
    EXPECT_EQ(after.left, 0.0);
    EXPECT_GT(after.right, 0.001);
    // The cache counts files, not voices, so the thunder that was cut off is still held.
    EXPECT_EQ(f.engine->thunderCache().order.size(), 4u);
}

TEST(SoundEngine, NoThunderAtZeroVolumeOrForAMissingSample) {
    struct Case {
        double master, thunder;
        const char* file;
    };
    for (const auto c : {Case{0, 1, "thunder-forked-1"}, Case{1, 0, "thunder-forked-1"},
                         Case{1, 1, "thunder-none-1"}}) {
        Fixture f;
        f.engine->setMasterVolume(c.master);
        f.engine->setThunderVolume(c.thunder);
        f.engine->play({.file = c.file, .delay = 0, .gain = 1, .pan = 0});
        f.loop.runPending();
        for (const auto& voice : f.engine->voices())
            EXPECT_FALSE(voice->isPlaying()) << c.file;
        // At zero volume the sample is not even kept in memory, and a file that cannot be found
        // leaves no entry behind.
        EXPECT_TRUE(f.engine->thunderCache().values.empty());
    }
}

TEST(SoundEngine, ADeviceThatCannotStartIsLoggedAndRetried) {
    platform::ManualMainLoopScope scope;
    auto output = std::make_shared<platform::FailingAudioOutput>();
    auto engine = SoundEngine::make(output, scope.loop(), kSounds);
    platform::LogCapture capture;
    engine->setTargets(only({{SoundLayer::rainDrizzle, 0.5}}));
    // A failed start does not put the engine off: the next targets try the device again, and each
    // failure is logged.
    engine->setTargets(only({{SoundLayer::rainDrizzle, 0.6}}));
    EXPECT_FALSE(engine->isRunning());
    EXPECT_EQ(output->attempts(), 2);
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message,
              "tessaly sound: could not start audio (the sound device is not available)");
}

TEST(SoundEngine, ALostDeviceRestartsTheLoopsWhileAudible) {
    Fixture f;
    f.engine->setTargets(only({{SoundLayer::windGale, 0.7}}));
    f.settle();
    f.output->loseDevice();
    // The loss is dealt with when the loop turns, not inside the call that reports it.
    f.loop.runPending();
    EXPECT_TRUE(f.engine->isRunning());
    // One start for the targets and one after the loss. The loop's player must be set going again
    // as well, or the device would run in silence.
    EXPECT_EQ(f.output->startCount(), 2);
    EXPECT_TRUE(f.engine->player(SoundLayer::windGale)->isPlaying());
    EXPECT_GT(levels(*f.output).left, 0.001);
}

TEST(SoundEngine, MissingSoundsLeaveLayersSilent) {
    platform::ManualMainLoopScope scope;
    auto output = std::make_shared<platform::OfflineAudioOutput>();
    auto engine = SoundEngine::make(output, scope.loop(), {});
    engine->setTargets(only({{SoundLayer::rainStorm, 1}}));
    // A layer without audio has no player, so callers must check for null. Setting its target does
    // no harm, and the three thunder voices exist all the same.
    EXPECT_FALSE(engine->player(SoundLayer::rainStorm));
    EXPECT_TRUE(engine->residentLayers().empty());
    EXPECT_EQ(engine->voices().size(), 3u);
}

} // namespace
} // namespace tessaly
