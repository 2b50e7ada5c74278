#include "soundsmith/song.h"

#include "cli/paths.h"
#include "cli/settings.h"
#include "soundsmith/reading.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <new>
#include <sys/stat.h>

Song song;

std::string InstrumentRecord::name() const
{
    const std::size_t length = std::min<std::size_t>(nameLength, sizeof nameText);
    const auto* end = std::find(nameText, nameText + length, std::uint8_t{0});
    return std::string(nameText, end);
}

ReadFile identifyReadFile(const std::string& path, std::FILE* file)
{
    struct stat info {};
    ReadFile read{path};
    if (fstat(fileno(file), &info) == 0) {
        read.device = static_cast<std::uint64_t>(info.st_dev);
        read.inode = static_cast<std::uint64_t>(info.st_ino);
    }
    return read;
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
    song.instrumentFiles.clear();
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
        // memchr, not a byte-wise search: a DOC wave block runs on to the end
        // of its bank, and searching it byte by byte took a tenth of the time
        // a song needs to load.
        const auto* end = limit == 0 ? nullptr : static_cast<const std::uint8_t*>(std::memchr(wave.data(), 0, limit));
        song.waveLength[k] = end == nullptr ? limit : static_cast<std::size_t>(end - wave.data());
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

// The stereo table is the 30 bytes right after the three planes. Real song
// files run on past it (rounded up to whole disk blocks, or saved over a
// longer older version of the song), so the file's end says nothing. A file
// that ends before the table is whole has no stereo information; nor has one
// whose words 0 to 13 are all zero. Without it even channels play left, odd
// ones right.
void readStereoTable(std::FILE* file)
{
    auto& table = song.stereoTable.emplace();
    table.fill(0);
    const bool whole = soundsmith::readExactly(file, table.data(), table.size());

    bool present = false;
    for (int c = 0; whole && c < songChannels; ++c)
        present = present || song.stereoWord(c) != 0;
    if (!present) {
        if (!whole)
            table.fill(0);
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
