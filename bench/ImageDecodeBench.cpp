// Decoding a 3840 x 2160 JPEG into RGBA, against the djpeg tool of libjpeg-turbo decoding the
// same file (to /dev/null, started once per iteration, so its time includes starting a process).
// The picture is made here: smooth gradients with fine noise, encoded at quality 0.9.
// The "vsDjpeg" counter of DecodeJpeg4K is our time divided by djpeg's median time.
//
// The *Isolated cases decode the same through the picture decoder program (IsolatedDecoder), as
// pictures from outside are: one program kept for every picture, or (SpawnEach) a new program
// for each picture, for a catalogue's thumbnails (a 640 x 360 JPEG to at most 256 pixels).
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Times one JPEG decoder along several paths: in this process, through a separate decoder program,
// and against an external command line tool. The test pictures are computed in code and held in
// function-local statics, so they are encoded on first use and then shared by the benchmarks that
// need them. Every benchmark uses wall-clock time, since part of the work happens in other
// processes.
extern char** environ;

namespace tessaly::platform {
namespace {

constexpr int kWidth = 3840, kHeight = 2160;

std::vector<std::uint8_t> makeJpeg() {
    Bitmap picture(kWidth, kHeight, {PixelLayout::rgba, AlphaMode::straight});
    std::uint32_t noise = 0x12345678;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Unsigned arithmetic wraps modulo 2^32, and the seed is fixed, so every run encodes
            // the same picture.
            noise = noise * 1664525u + 1013904223u;
            // The top four bits give 0 to 15, so the grain runs from -8 to 7; all three colour
            // channels of a pixel share it.
            const int grain = int(noise >> 28) - 8;
            const double u = double(x) / kWidth, v = double(y) / kHeight;
            const auto channel = [&](double value) {
                // Red swings widest: 0.1 to 0.9 becomes 25 to 229, or 17 to 236 with grain. The
                // clamp matters only if the formulas are widened, when the cast to a byte would
                // otherwise wrap.
                return std::uint8_t(std::clamp(int(value * 255) + grain, 0, 255));
            };
            picture.setPixel(x, y, {channel(0.5 + 0.4 * std::sin(u * 9 + v * 3)),
                                    channel(0.3 + 0.5 * v), channel(0.6 - 0.3 * u * v), 255});
        }
    return encodeImage(picture, ImageFormat::jpeg, {.quality = 0.9});
}

// The test picture, written once to a temporary file for djpeg and removed at exit.
struct Fixture {
    std::vector<std::uint8_t> jpeg = makeJpeg();
    // The process id in the name keeps two runs at the same time from overwriting or removing each
    // other's file.
    std::filesystem::path file = std::filesystem::temp_directory_path() /
                                 ("tessaly-decode-bench-" + std::to_string(::getpid()) + ".jpg");
    Fixture() {
        // The stream closes when the constructor returns, so the bytes are flushed before djpeg
        // can open the file.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    }
    ~Fixture() { std::filesystem::remove(file); }
};

const Fixture& fixture() {
    static const Fixture shared;
    return shared;
}

void runDjpeg(const std::filesystem::path& file) {
    const std::string path = file.string();
    // The list must end in a null pointer, and path must stay alive until the spawn because its
    // characters are only pointed to.
    const char* arguments[] = {"djpeg", "-outfile", "/dev/null", path.c_str(), nullptr};
    pid_t child = 0;
    // Searches PATH and returns an error number instead of setting errno, so any nonzero result
    // means that no child needs waiting for.
    if (posix_spawnp(&child, "djpeg", nullptr, nullptr, const_cast<char**>(arguments), environ) != 0)
        throw std::runtime_error("djpeg could not be started (libjpeg-turbo-progs)");
    int status = 0;
    // Blocks until the child ends, which puts its whole run inside the caller's timing, and reaps
    // it so that repeated runs leave no zombies.
    waitpid(child, &status, 0);
    // The exit status has meaning only after a normal exit, so WIFEXITED is tested first; a child
    // killed by a signal also counts as failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("djpeg failed");
}

double djpegMedianSeconds() {
    // Measured once and kept, because the library may call a benchmark function several times
    // while it settles on an iteration count.
    static const double median = [] {
        std::vector<double> times;
        runDjpeg(fixture().file); // warm the file cache and the tool itself
        for (int i = 0; i < 9; ++i) {
            const auto start = std::chrono::steady_clock::now();
            runDjpeg(fixture().file);
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        std::ranges::sort(times);
        // With nine sorted times this is index 4, the true middle, so a single slow run barely
        // moves it.
        return times[times.size() / 2];
    }();
    return median;
}

void DecodeJpeg4K(benchmark::State& state) {
    const auto& bytes = fixture().jpeg;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Bitmap decoded = decodeImage(bytes);
        // Stops the clock before the bitmap is used or freed, so the ratio covers decoding alone.
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(decoded.bytes().data());
    }
    // Runs after the timed loop, so starting djpeg does not count towards this benchmark. A mean
    // of 40 ms against a median of 50 ms gives 0.8; below 1 means faster than djpeg.
    state.counters["vsDjpeg"] = total / double(state.iterations()) / djpegMedianSeconds();
    // One picture is 8.2944 megapixels; kIsRate divides the total by the elapsed time, so 10
    // iterations in 0.5 s report about 166.
    state.counters["megapixels/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(DecodeJpeg4K)->Unit(benchmark::kMillisecond)->UseRealTime();

void Djpeg4K(benchmark::State& state) {
    for (auto _ : state) runDjpeg(fixture().file);
}
// The decoding happens in a child process, which this thread's CPU time would miss.
BENCHMARK(Djpeg4K)->Unit(benchmark::kMillisecond)->UseRealTime();

void DecodeJpeg4KThumbnail(benchmark::State& state) {
    const auto& bytes = fixture().jpeg;
    for (auto _ : state) {
        Bitmap thumbnail = decodeImage(bytes, {.maxPixelSize = 512});
        benchmark::DoNotOptimize(thumbnail.bytes().data());
    }
}
BENCHMARK(DecodeJpeg4KThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime();

void DecodeJpeg4KQuarter(benchmark::State& state) {
    const auto& bytes = fixture().jpeg;
    for (auto _ : state) {
        // 960 is exactly a quarter of 3840, whereas the 512 above is a 7.5th, not a whole
        // division.
        Bitmap thumbnail = decodeImage(bytes, {.maxPixelSize = 960});
        benchmark::DoNotOptimize(thumbnail.bytes().data());
    }
}
BENCHMARK(DecodeJpeg4KQuarter)->Unit(benchmark::kMillisecond)->UseRealTime();

std::filesystem::path decoderProgram() {
    return std::filesystem::path(TESSALY_BENCH_TOOLS_DIR) / IsolatedDecoder::kProgramName;
}

void DecodeJpeg4KIsolated(benchmark::State& state) {
    const auto& bytes = fixture().jpeg;
    // Built outside the loop so that one decoder serves all iterations; the decode before the loop
    // keeps start-up out of the timing.
    IsolatedDecoder decoder({.program = decoderProgram()});
    (void)decoder.decode(bytes); // the program starts
    for (auto _ : state) {
        Bitmap decoded = decoder.decode(bytes);
        benchmark::DoNotOptimize(decoded.bytes().data());
    }
}
BENCHMARK(DecodeJpeg4KIsolated)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::vector<std::uint8_t>& catalogueThumbnail() {
    static const auto bytes = [] {
        Bitmap picture(640, 360, {PixelLayout::rgba, AlphaMode::straight});
        for (int y = 0; y < 360; ++y)
            for (int x = 0; x < 640; ++x)
                picture.setPixel(x, y, {std::uint8_t(x * 255 / 640), std::uint8_t(y * 255 / 360), 120, 255});
        return encodeImage(picture, ImageFormat::jpeg, {.quality = 0.85});
    }();
    return bytes;
}

// Shared by the three thumbnail benchmarks, so their times differ by the route taken and not by
// the output asked for.
constexpr DecodeOptions kTileOptions{.maxPixelSize = 256, .layout = PixelLayout::bgra,
                                     .alphaMode = AlphaMode::premultiplied};

void DecodeThumbnail(benchmark::State& state) {
    for (auto _ : state) {
        Bitmap thumbnail = decodeImage(catalogueThumbnail(), kTileOptions);
        benchmark::DoNotOptimize(thumbnail.bytes().data());
    }
}
BENCHMARK(DecodeThumbnail)->Unit(benchmark::kMicrosecond)->UseRealTime();

void DecodeThumbnailIsolated(benchmark::State& state) {
    IsolatedDecoder decoder({.program = decoderProgram()});
    (void)decoder.decode(catalogueThumbnail(), kTileOptions);
    for (auto _ : state) {
        Bitmap thumbnail = decoder.decode(catalogueThumbnail(), kTileOptions);
        benchmark::DoNotOptimize(thumbnail.bytes().data());
    }
}
BENCHMARK(DecodeThumbnailIsolated)->Unit(benchmark::kMicrosecond)->UseRealTime();

void DecodeThumbnailIsolatedSpawnEach(benchmark::State& state) {
    for (auto _ : state) {
        // Constructed inside the loop, so each iteration also pays for setting up and tearing down
        // the decoder; the gap to DecodeThumbnailIsolated shows that cost.
        IsolatedDecoder decoder({.program = decoderProgram()});
        Bitmap thumbnail = decoder.decode(catalogueThumbnail(), kTileOptions);
        benchmark::DoNotOptimize(thumbnail.bytes().data());
    }
}
BENCHMARK(DecodeThumbnailIsolatedSpawnEach)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
} // namespace tessaly::platform
