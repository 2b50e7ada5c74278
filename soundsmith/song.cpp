#include "soundsmith/song.h"

#include "cli/paths.h"
#include "cli/settings.h"
#include "soundsmith/reading.h"

#include <algorithm>
#include <cstdio>
#include <new>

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

namespace {

// The three pattern planes of `planeLength` bytes each.
int allocatePlanes(std::size_t planeLength)
{
    try {
        song.notePlane.assign(planeLength, 0);
        song.instrumentEffectPlane.assign(planeLength, 0);
        song.parameterPlane.assign(planeLength, 0);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "out of memory loading SoundSmith pattern data!\n");
        return -1;
    }
    return 0;
}

// Reads the planes in file order: notes, instrument and effect, parameters.
int readPlanes(std::FILE* file)
{
    std::vector<std::uint8_t>* const planes[] = {&song.notePlane, &song.instrumentEffectPlane,
                                                 &song.parameterPlane};
    for (int i = 0; i < 3; ++i) {
        if (!soundsmith::readExactly(file, planes[i]->data(), planes[i]->size())) {
            std::fprintf(stderr, "unexpected end-of-file loading SoundSmith pattern buffer %d!\n", i + 1);
            return -1;
        }
    }
    return 0;
}

// The stereo table is the file's last 30 bytes, wherever they fall; a song
// without one (words 0 to 13 all zero) plays even channels left, odd right.
void readStereoTable(std::FILE* file)
{
    auto& table = song.stereoTable.emplace();
    std::fseek(file, -static_cast<long>(stereoTableSize), SEEK_END);
    soundsmith::readUpTo(file, table.data(), table.size());

    bool present = false;
    for (int c = 0; c < songChannels; ++c)
        present = present || song.stereoWord(c) != 0;
    if (!present) {
        if (verbosity >= 2)
            std::fprintf(stderr, "no ");
        for (int c = 0; c < songChannels; ++c)
            writeLe16(table.data() + 2 * c, static_cast<std::uint16_t>(c % 2));
    }
    if (verbosity >= 2)
        std::fprintf(stderr, "stereo information\n");
}

// With no DOC bank each named instrument is its own ASIF file; the list ends
// at the first record without a name.
int loadAsifInstruments(const std::string& path)
{
    int k = 0;
    for (; k < songInstrumentSlots; ++k) {
        const InstrumentRecord& record = song.header->instruments[k];
        if (record.nameLength == 0)
            break;
        if (loadAsifInstrument(path, record.name(), k) != 0)
            return -1;
    }
    song.instrumentCount = k;
    return 0;
}

int loadInstruments(const std::string& path)
{
    const int bank = loadDocFile(path);
    if (bank == -2)
        return loadAsifInstruments(path);
    return bank;
}

}  // namespace

int loadSoundSmithFile(const std::string& path)
{
    clearSong();
    const File file = openFile(path, "rb");
    if (!file) {
        std::fprintf(stderr, "couldn't open file: %s\n", path.c_str());
        return freeSong();
    }
    SongHeader& header = song.header.emplace();
    if (!soundsmith::readExactly(file.get(), &header, sizeof header)) {
        std::fprintf(stderr, "this is too short to be a SoundSmith file\n");
        return freeSong();
    }
    if (header.signature[0] != 'O' || header.signature[1] != 'K') {
        std::fprintf(stderr, "signature is missing -- this may not be a SoundSmith file\n");
        return freeSong();
    }
    song.orderCount = header.orderCountByte & 0x7F;
    if (verbosity >= 2)
        std::fprintf(stderr, "%d orders\n", song.orderCount);

    const std::size_t planeLength = header.planeLength;
    if (allocatePlanes(planeLength) != 0)
        return freeSong();
    song.patternCount = static_cast<int>(planeLength / patternCells);
    if (verbosity >= 2)
        std::fprintf(stderr, "%d patterns\n", song.patternCount);
    if (readPlanes(file.get()) != 0)
        return freeSong();

    readStereoTable(file.get());
    if (loadInstruments(path) != 0)
        return freeSong();
    measureWaves();
    if (verbosity >= 2)
        std::fprintf(stderr, "%d instruments\n", song.instrumentCount);
    return 0;
}
