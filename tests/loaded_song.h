// Puts a song straight into the global Song, as the song reader leaves it
// after a successful load, so that the module builders can be tested without
// going through the readers; and reads back what a reader left in it.
#pragma once

#include "tests/fixtures.h"

#include <gtest/gtest.h>

#include <vector>

namespace fixture {

// `songFile` is a whole song file (as SongBuilder lays it out); `waves` are
// its instruments, in order. The stereo table defaults to alternating sides
// when the file has none, and the wave lengths are measured.
void installSong(const Bytes& songFile, const std::vector<Wave>& waves = {});

// `count` samples, all non-zero, so that the measured wave has that length.
Bytes samples(std::size_t count, std::uint8_t first = 1);

// The 12 bytes of wave record k of the global Song, as a reader left it.
Bytes recordBytes(int k);

// Base for module tests: an empty Song and Module before each test, and the
// two command-line settings back at 0 after it.
class ModuleTest : public testing::Test {
protected:
    ModuleTest();
    ~ModuleTest() override;

    // Installs the song and builds the whole module from it.
    static void build(const SongBuilder& builder, const std::vector<Wave>& waves = {});
};

}  // namespace fixture
