// The cost of one audio period (1024 frames at 48 kHz, about 21 ms of sound) with the ambient
// sound at its busiest: seven looping layers and three thunder voices.

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Media/AudioEngine.hpp"
#include "Platform/Media/OfflineAudioOutput.hpp"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace tessaly::platform;

// Builds the players and starts the engine before the timed loop, so only the pulls are measured.
void RenderPeriod(benchmark::State& state) {
    MainLoop loop(MainLoop::ClockKind::manual);
    auto output = std::make_shared<OfflineAudioOutput>();
    auto engine = AudioEngine::make(output, loop);
    const auto players = static_cast<int>(state.range(0));
    for (int i = 0; i < players; ++i) {
        // Players 0 to 6 are stereo at 48 kHz and later ones mono at 44.1 kHz, so an argument of
        // 10 gives seven of the first kind and three of the second.
        const AudioFormat format{.sampleRate = i < 7 ? 48000.0 : 44100.0,
                                 .channelCount = i < 7 ? 2 : 1};
        AudioBuffer buffer{.format = format};
        // 192000 frames per channel last 4 s at 48 kHz and about 4.35 s at 44.1 kHz.
        buffer.channels.assign(static_cast<std::size_t>(format.channelCount),
                               std::vector<float>(48000 * 4));
        for (auto& channel : buffer.channels)
            for (std::size_t f = 0; f < channel.size(); ++f)
                channel[f] = static_cast<float>(std::sin(f * 0.01 * (i + 1)));
        auto player = engine->attachPlayer(format);
        player->scheduleBuffer(std::make_shared<const AudioBuffer>(std::move(buffer)),
                               AudioPlayerNode::Schedule::loops);
        player->setVolume(0.5f);
        player->setPan(i % 2 ? 0.3f : -0.3f);
        player->play();
    }
    engine->start();
    for (auto _ : state)
        benchmark::DoNotOptimize(output->pull(1024));
    // Items are frames, so the reported rate divided by 48000 tells how many times faster than
    // real time the mix runs.
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(RenderPeriod)->Arg(1)->Arg(10);

} // namespace
