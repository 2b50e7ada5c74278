// How fast ShrinkIt archive threads expand: LZW/1 and LZW/2 data laid out by
// the tests' archive fixture builder, opened and read through
// openShrinkItArchive as the program reads them. "bytes" counts the expanded
// output; the goal is at least 50 MB/s of it.
#include "disks/stored_volume.h"
#include "tests/archive_fixtures.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

using fixture::Bytes;

// An 800K disk's worth of bank-like data: music-like bytes (phrases, runs,
// some noise) and a few noise chunks that are stored without LZW.
Bytes sampleData(std::size_t length)
{
    Bytes data = fixture::musicLikeBytes(length, 3);
    const Bytes noise = fixture::noiseBytes(3 * 4096, 4);
    std::copy(noise.begin(), noise.end(), data.begin() + static_cast<long>(length / 2));
    return data;
}

void expandThread(benchmark::State& state, const fixture::ArchiveThread& thread, std::size_t length)
{
    const Bytes archive = fixture::shrinkItArchive({fixture::fileRecord("BANK.WAVE", 6, 0, thread)});
    const disks::OpenedVolume opened = disks::openShrinkItArchive(archive);
    for (auto _ : state) {
        disks::StoredBytes read = opened.volume->read(0);
        if (!read.ok() || read.bytes.size() != length) {
            state.SkipWithError("the thread did not expand");
            return;
        }
        benchmark::DoNotOptimize(read.bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
}

void lzw1(benchmark::State& state)
{
    const std::size_t length = static_cast<std::size_t>(state.range(0));
    const Bytes data = sampleData(length);
    expandThread(state, fixture::dataForkLzw1(data), length);
}

void lzw2(benchmark::State& state)
{
    const std::size_t length = static_cast<std::size_t>(state.range(0));
    const Bytes data = sampleData(length);
    expandThread(state, fixture::dataForkLzw2(data), length);
}

void lzw2WithoutRle(benchmark::State& state)
{
    const std::size_t length = static_cast<std::size_t>(state.range(0));
    const Bytes data = sampleData(length);
    expandThread(state, fixture::dataForkLzw2(data, {.rle = false}), length);
}

}  // namespace

BENCHMARK(lzw1)->Arg(64 * 1024)->Arg(800 * 1024)->Unit(benchmark::kMillisecond);
BENCHMARK(lzw2)->Arg(64 * 1024)->Arg(800 * 1024)->Unit(benchmark::kMillisecond);
BENCHMARK(lzw2WithoutRle)->Arg(800 * 1024)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
