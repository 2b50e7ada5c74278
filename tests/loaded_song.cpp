#include "tests/loaded_song.h"

#include "common/settings.h"
#include "s3m/builders.h"
#include "soundsmith/song.h"

#include <algorithm>
#include <cstring>

namespace fixture {

void installSong(const Bytes& songFile, const std::vector<Wave>& waves)
{
    freeSong();
    // Song file: 600-byte header, plane length at 6 (little-endian), order
    // count at 470, three planes, stereo table in the last 30 bytes.
    SongHeader header;
    std::memcpy(&header, songFile.data(), 600);
    song.header = header;
    const std::size_t plane = songFile[6] | (songFile[7] << 8);
    song.notePlane = slice(songFile, 600, plane);
    song.instrumentEffectPlane = slice(songFile, 600 + plane, plane);
    song.parameterPlane = slice(songFile, 600 + 2 * plane, plane);
    song.patternCount = static_cast<int>(plane / 896);
    song.orderCount = songFile[470] & 0x7F;

    std::array<std::uint8_t, 30> stereo{};
    std::copy(songFile.end() - 30, songFile.end(), stereo.begin());
    if (std::all_of(stereo.begin(), stereo.begin() + 28, [](std::uint8_t b) { return b == 0; })) {
        for (int c = 0; c < 14; ++c)
            stereo[2 * c] = static_cast<std::uint8_t>(c % 2);
    }
    song.stereoTable = stereo;

    for (std::size_t k = 0; k < waves.size(); ++k) {
        const Bytes record = waves[k].waveRecord();
        WaveRecord wave;
        std::memcpy(&wave, record.data(), 12);
        song.waveRecord[k] = wave;
        Bytes data = waves[k].samples;
        data.push_back(0);  // a wave ends at its first zero byte
        song.waveData[k] = data;
    }
    song.instrumentCount = static_cast<int>(waves.size());
    measureWaves();
}

Bytes samples(std::size_t count, std::uint8_t first)
{
    Bytes b(count);
    std::uint8_t value = first;
    for (std::uint8_t& sample : b) {
        sample = value;
        value = static_cast<std::uint8_t>(value == 255 ? 1 : value + 1);
    }
    return b;
}

Bytes recordBytes(int k)
{
    Bytes bytes(sizeof(WaveRecord));
    std::memcpy(bytes.data(), &*song.waveRecord[k], bytes.size());
    return bytes;
}

ModuleTest::ModuleTest()
{
    freeSong();
    freeModule();
    channelInstrument.fill(0);
}

ModuleTest::~ModuleTest()
{
    verbosity = 0;
    noInstrumentCarry = 0;
    freeModule();
    freeSong();
}

void ModuleTest::build(const SongBuilder& builder, const std::vector<Wave>& waves)
{
    installSong(builder.bytes(), waves);
    clearModule();
    ASSERT_EQ(makeScreamTrackerSong(), 0);
}

}  // namespace fixture
