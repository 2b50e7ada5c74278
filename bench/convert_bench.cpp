// The in-memory work of converting one song, against a plain copy of as many
// bytes: loading a song whose files are already in the page cache
// (loadSoundSmithFile, with its bank or ASIF files), building the module
// (makeScreamTrackerSong), laying out the module file (layOutScreamTrackerFile)
// and releasing both records. Each song kind is run at 2, 11 and 20 patterns.
//
// "bytes" in the results counts the song file, the instrument files it reads
// and the module image; the copy moves that many bytes, so the two rates
// compare directly.
#include "bench/collection.h"
#include "s3m/module.h"
#include "soundsmith/song.h"
#include "tests/fixtures.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Case {
    std::string name;
    std::string songPath;
    std::uintmax_t inputBytes = 0;
    std::size_t imageBytes = 0;
    std::int64_t bytes() const { return static_cast<std::int64_t>(inputBytes + imageBytes); }
};

// One whole conversion in memory; returns the image size, or 0 on failure.
std::size_t convertOnce(const std::string& songPath)
{
    if (loadSoundSmithFile(songPath) != 0)
        return 0;
    clearModule();
    if (makeScreamTrackerSong() != 0) {
        freeModule();
        freeSong();
        return 0;
    }
    const std::vector<std::uint8_t> image = layOutScreamTrackerFile();
    benchmark::DoNotOptimize(image.data());
    freeModule();
    freeSong();
    return image.size();
}

void convertSong(benchmark::State& state, const Case& song)
{
    for (auto _ : state) {
        if (convertOnce(song.songPath) == 0) {
            state.SkipWithError("the song did not convert");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * song.bytes());
    state.counters["input_bytes"] = static_cast<double>(song.inputBytes);
    state.counters["image_bytes"] = static_cast<double>(song.imageBytes);
}

void copyBytes(benchmark::State& state, const Case& song)
{
    const auto size = static_cast<std::size_t>(song.bytes());
    std::vector<std::uint8_t> from(size, 0x80);
    std::vector<std::uint8_t> to(size);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * song.bytes());
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    const fixture::TempDir directory;
    std::vector<Case> cases;
    for (bench::Kind kind : bench::kinds) {
        const std::filesystem::path kindDirectory = directory.path() / bench::directoryOf(kind);
        std::filesystem::create_directories(kindDirectory);
        for (int patterns : {2, 11, 20}) {
            Case song;
            song.name = std::string(bench::directoryOf(kind)) + "/" + std::to_string(patterns);
            song.songPath = bench::writeSong(kindDirectory, kind, patterns, 7, song.inputBytes);
            song.imageBytes = convertOnce(song.songPath);  // also brings the files into the page cache
            if (song.imageBytes == 0) {
                std::fprintf(stderr, "convert_bench: %s did not convert\n", song.songPath.c_str());
                return 1;
            }
            cases.push_back(song);
        }
    }
    for (const Case& song : cases) {
        benchmark::RegisterBenchmark(("convert/" + song.name).c_str(), convertSong, song);
        benchmark::RegisterBenchmark(("memcpy/" + song.name).c_str(), copyBytes, song);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
