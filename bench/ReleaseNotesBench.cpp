// Reading hostile release notes: the time grows linearly with the text, whatever its markup.
// The goal: 32 MiB of nested tags (read up to the notes' length limit) in well under a second;
// compare the per-byte times of the sizes to see the growth is linear.
#include "TessalyApp/Updates/ReleaseNotes.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string repeated(std::string_view piece, std::size_t size) {
    std::string text;
    text.reserve(size + piece.size());
    while (text.size() < size) text += piece;
    return text;
}

void NestedTags(benchmark::State& state) {
    const auto text = repeated("<p><b><i><a href=\"x\"><li><h2>&#10;", static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(tessaly::ReleaseNotes::blocks(text, std::nullopt));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(NestedTags)->Arg(32 << 10)->Arg(256 << 10)->Arg(1 << 20)->Arg(32 << 20)->Unit(benchmark::kMillisecond);

void Paragraphs(benchmark::State& state) {
    const auto text = repeated("<p>Rain on the Dock &amp; snow on the windows.</p>\n", static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(tessaly::ReleaseNotes::blocks(text, std::nullopt));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(Paragraphs)->Arg(256 << 10)->Arg(1 << 20)->Arg(32 << 20)->Unit(benchmark::kMillisecond);

void UnclosedTags(benchmark::State& state) {
    const auto text = repeated("<a <p <style <!-- &#", static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(tessaly::ReleaseNotes::blocks(text, std::nullopt));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(UnclosedTags)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

} // namespace
