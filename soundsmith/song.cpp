#include "soundsmith/song.h"

#include <algorithm>

Song song;

std::string InstrumentRecord::name() const
{
    const std::size_t length = std::min<std::size_t>(nameLength, sizeof nameText);
    const auto* end = std::find(nameText, nameText + length, std::uint8_t{0});
    return std::string(nameText, end);
}

void clearSong()
{
    song.header.reset();
    song.notePlane.clear();
    song.instrumentEffectPlane.clear();
    song.parameterPlane.clear();
    song.stereoTable.reset();
    song.waveRecord = {};
    song.waveData = {};
}

int freeSong()
{
    song = Song{};
    return -1;
}

void measureWaves()
{
    for (int k = 0; k < song.instrumentCount; ++k) {
        const std::vector<std::uint8_t>& wave = *song.waveData[k];
        const std::size_t limit = std::min(wave.size(), song.waveRecord[k]->greatestLength());
        const auto end = std::find(wave.begin(), wave.begin() + static_cast<long>(limit), std::uint8_t{0});
        song.waveLength[k] = static_cast<std::size_t>(end - wave.begin());
    }
}
