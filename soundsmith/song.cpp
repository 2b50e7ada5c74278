#include "soundsmith/song.h"

#include "common/report.h"
#include "files/folder.h"

#include <algorithm>
#include <cstring>
#include <new>
#ifdef __GLIBC__
#include <malloc.h>
#endif

Song song;
std::map<FileIdentity, ReadFile> filesReadThisRun;

namespace {

int runInputScopes = 0;

// A run converts one song after the other, each with blocks of about the
// same sizes (planes, waves, the module's image). By default the C library
// hands the top of the heap back to the system whenever more than 128 KB of
// it is free, and takes blocks from 128 KB on straight from the system: each
// song would then ask for its memory again (two or three system calls and a
// page fault per 4 KB). Kept instead, the freed heap serves the next song;
// the run's peak memory is the same, as only what one song needed is kept.
void keepFreedMemoryForTheNextSong()
{
#ifdef __GLIBC__
    static const bool kept = [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
        return true;
    }();
    (void)kept;
#endif
}

}  // namespace

RunInputs::RunInputs()
{
    ++runInputScopes;
    keepFreedMemoryForTheNextSong();
}

RunInputs::~RunInputs()
{
    if (--runInputScopes == 0)
        filesReadThisRun.clear();
}

void noteFileRead(const ReadFile& file)
{
    if (runInputScopes > 0 && file.identity)
        filesReadThisRun.try_emplace(file.identity->onDisk(), file);
}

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
    song.songFile.reset();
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
        return fail("out of memory loading SoundSmith pattern data!\n");
    }
    return 0;
}

// The planes follow the header in file order: notes, instrument and effect,
// parameters.
int readPlanes(const std::vector<std::uint8_t>& file)
{
    std::vector<std::uint8_t>* const planes[] = {&song.notePlane, &song.instrumentEffectPlane,
                                                 &song.parameterPlane};
    std::size_t offset = sizeof(SongHeader);
    for (int i = 0; i < 3; ++i) {
        const std::size_t length = planes[i]->size();
        if (copyBytes(file.data(), file.size(), offset, planes[i]->data(), length) != length)
            return fail("unexpected end-of-file loading SoundSmith pattern buffer %d!\n", i + 1);
        offset += length;
    }
    return 0;
}

// The stereo table is the 30 bytes right after the three planes. Real song
// files run on past it (rounded up to whole disk blocks, or saved over a
// longer older version of the song), so the file's end says nothing. A file
// that ends before the table is whole has no stereo information; nor has one
// whose words 0 to 13 are all zero. Without it even channels play left, odd
// ones right.
void readStereoTable(const std::vector<std::uint8_t>& file)
{
    auto& table = song.stereoTable.emplace();
    table.fill(0);
    const std::size_t offset = sizeof(SongHeader) + 3 * song.notePlane.size();
    const bool whole = copyBytes(file.data(), file.size(), offset, table.data(), table.size()) == table.size();

    bool present = false;
    for (int c = 0; whole && c < songChannels; ++c)
        present = present || song.stereoWord(c) != 0;
    if (!present) {
        if (!whole)
            table.fill(0);
        for (int c = 0; c < songChannels; ++c)
            writeLe16(table.data() + 2 * c, static_cast<std::uint16_t>(c % 2));
    }
    statistic(2, "%sstereo information\n", present ? "" : "no ");
}

// With no DOC bank each named instrument is its own ASIF file; the list ends
// at the first record without a name.
int loadAsifInstruments(const Folder& folder)
{
    int k = 0;
    for (; k < songInstrumentSlots; ++k) {
        const InstrumentRecord& record = song.header->instruments[k];
        if (record.nameLength == 0)
            break;
        if (loadAsifInstrument(folder, record.name(), k) != 0)
            return -1;
    }
    song.instrumentCount = k;
    return 0;
}

int loadInstruments(const Folder& folder, const std::string& name)
{
    const int bank = loadDocFile(folder, name);
    if (bank == noDocBank)
        return loadAsifInstruments(folder);
    return bank;
}

}  // namespace

bool isSoundSmithSong(const std::vector<std::uint8_t>& start)
{
    SongHeader header{};
    return copyBytes(start.data(), start.size(), 0, &header, sizeof header) == sizeof header &&
           header.signature[0] == 'O' && header.signature[1] == 'K';
}

int loadSoundSmithFile(const Folder& folder, const std::string& name)
{
    return loadSoundSmithFile(folder, name, folder.read(name, songFileLimit));
}

int loadSoundSmithFile(const Folder& folder, const std::string& name, const FolderFile& file)
{
    clearSong();
    const std::string path = folder.pathOf(name);
    if (!file.wasRead()) {
        fail("couldn't open file: %s\n", path.c_str());
        return freeSong();
    }
    song.songFile = ReadFile{path, file.identity, true};
    noteFileRead(*song.songFile);
    SongHeader& header = song.header.emplace();
    if (copyBytes(file.bytes.data(), file.bytes.size(), 0, &header, sizeof header) != sizeof header) {
        fail("this is too short to be a SoundSmith file\n");
        return freeSong();
    }
    if (header.signature[0] != 'O' || header.signature[1] != 'K') {
        fail("signature is missing -- this may not be a SoundSmith file\n");
        return freeSong();
    }
    song.orderCount = header.orderCountByte & 0x7F;
    statistic(2, "%d orders\n", song.orderCount);

    const std::size_t planeLength = header.planeLength;
    if (allocatePlanes(planeLength) != 0)
        return freeSong();
    song.patternCount = static_cast<int>(planeLength / patternCells);
    statistic(2, "%d patterns\n", song.patternCount);
    if (readPlanes(file.bytes) != 0)
        return freeSong();

    readStereoTable(file.bytes);
    if (loadInstruments(folder, name) != 0)
        return freeSong();
    measureWaves();
    statistic(2, "%d instruments\n", song.instrumentCount);
    return 0;
}

int loadSoundSmithFile(const std::string& path)
{
    const FolderAndName place = splitPath(path);
    return loadSoundSmithFile(place.folder, place.name);
}
