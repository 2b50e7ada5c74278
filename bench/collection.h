// Deterministic collections of SoundSmith songs for the batch benchmark and
// the in-memory benchmark. The same seed gives the same bytes on every
// machine: the random numbers come from a fixed generator, never from the
// standard library's distributions, whose results differ between libraries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace bench {

// Where a song's instruments come from, and so the directory it lives in.
enum class Kind {
    ownBank,     // own/: a DOC bank beside each song, named after it (tune.ss.D)
    sharedBank,  // shared/: one DOC.DATA for the whole directory
    asifFiles,   // asif/: no bank at all; one ASIF file per instrument name
};

constexpr Kind kinds[] = {Kind::ownBank, Kind::sharedBank, Kind::asifFiles};

const char* directoryOf(Kind kind);

// splitmix64: small, fast and the same everywhere.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // A number from 0 to n - 1 (n > 0).
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    // A number from low to high, both included.
    int between(int low, int high) { return low + below(high - low + 1); }
    // True with a chance of percent in 100.
    bool chance(int percent) { return below(100) < percent; }

private:
    std::uint64_t state_;
};

struct CollectionSummary {
    int songs = 0;
    std::uintmax_t inputBytes = 0;  // every file written, songs and instruments
    // The song whose file and instrument files together are the largest.
    std::filesystem::path largestSong;
    std::uintmax_t largestSongBytes = 0;
};

// Writes `count` songs under `root`, song i (from 0) in the directory of
// kinds[i % 3] as "tune%05d.ss", so that every output name is unique across
// the collection. Songs have 2 to 20 patterns; each directory gets the
// instrument files its kind needs.
CollectionSummary writeCollection(const std::filesystem::path& root, int count, std::uint64_t seed);

// Writes one song of `kind` with `patterns` patterns into `directory`, with
// its instrument files; returns the song's path and sets `songBytes` to the
// size of the song file and of the instrument files it reads.
std::string writeSong(const std::filesystem::path& directory, Kind kind, int patterns, std::uint64_t seed,
                      std::uintmax_t& songBytes);

// Writes `count` songs into `directory` as a ProDOS disk's extraction leaves
// them: songs "S000000#d50007" on, whose instruments are ASIF files named in
// upper case with a type suffix ("PIANO#c80002"), none of them starting with
// "S". Converted with the shell's expansion of S*, one argument per song.
CollectionSummary writeExtractedFolder(const std::filesystem::path& directory, int count, std::uint64_t seed);

}  // namespace bench
