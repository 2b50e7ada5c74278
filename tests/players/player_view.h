// What two widely used module libraries, libopenmpt and libxmp, make of a
// module file, through each library's own API, put back into ScreamTracker 3
// terms so that a test can compare it with what the song holds.
//
// Each library presents the file in its own numbering (notes, volumes,
// effects); the mapping back is done here, once, with the reason for each
// step. Fields a library's API does not offer stay empty in its view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace players {

using Bytes = std::vector<std::uint8_t>;

constexpr int noteCut = 254;

// One pattern cell in ScreamTracker 3 terms.
struct Cell {
    int note = 0;        // 0: none; octave x 16 + semitone; 254: note cut
    int instrument = 0;  // 0: none
    int volume = -1;     // -1: none; 0 to 64
    char command = 0;    // 0: none; 'A' set speed, 'C' pattern break, ...
    int parameter = 0;

    bool operator==(const Cell&) const = default;
};
void PrintTo(const Cell& cell, std::ostream* out);

enum class Side { left, right, off };
void PrintTo(Side side, std::ostream* out);

// One instrument slot's sample.
struct Sample {
    std::string name;
    // From the library's sample record (libxmp).
    std::optional<std::size_t> length;
    std::optional<bool> loops;
    std::optional<std::size_t> loopStart;
    std::optional<std::size_t> loopEnd;
    std::optional<int> defaultVolume;
    // The sample played alone, at its own rate (one output frame per sample
    // byte), from its first audible frame; empty when it makes no sound
    // (libopenmpt, whose API has no sample records).
    std::optional<std::vector<float>> sound;
};

struct ModuleView {
    std::vector<int> orders;
    int patternCount = 0;
    std::vector<std::vector<std::vector<Cell>>> patterns;  // [pattern][row][channel]
    std::vector<Sample> samples;                           // one per instrument slot
    int initialSpeed = 0;
    std::vector<Side> channels;                            // per module channel
    std::string loadMessages;  // what the library said while loading (libopenmpt)

    // The cell, or an empty one where the library has no such channel.
    Cell cell(int pattern, int row, int channel) const;
};

ModuleView readWithOpenMpt(const Bytes& module);
ModuleView readWithXmp(const Bytes& module);

// Length of a sample's sound as libopenmpt is asked to play it: 10 seconds
// at the sample's own rate, so waves up to 64 KB play out completely.
constexpr std::size_t soundFrames = 8363 * 10;

// The loudest output sample, 0 to 1, of the first `seconds` of the module
// played by libopenmpt; 0 is silence.
float openMptPeak(const Bytes& module, double seconds);

}  // namespace players
