#include "soundsmith/song.h"

#include "common/report.h"
#include "files/folder.h"
#include "files/outside_names.h"

#include <algorithm>
#include <cstring>
#include <new>

std::string InstrumentRecord::name() const
{
    const std::size_t length = std::min<std::size_t>(nameLength, sizeof nameText);
    const auto* end = std::find(nameText, nameText + length, std::uint8_t{0});
    return std::string(nameText, end);
}

void measureWaves(Song& song)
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
int allocatePlanes(Song& song, std::size_t planeLength, const Report& report)
{
    try {
        song.notePlane.assign(planeLength, 0);
        song.instrumentEffectPlane.assign(planeLength, 0);
        song.parameterPlane.assign(planeLength, 0);
    } catch (const std::bad_alloc&) {
        return report.fail("out of memory loading SoundSmith pattern data!\n");
    }
    return 0;
}

// The planes follow the header in file order: notes, instrument and effect,
// parameters.
int readPlanes(Song& song, const std::vector<std::uint8_t>& file, const Report& report)
{
    std::vector<std::uint8_t>* const planes[] = {&song.notePlane, &song.instrumentEffectPlane,
                                                 &song.parameterPlane};
    std::size_t offset = sizeof(SongHeader);
    for (int i = 0; i < 3; ++i) {
        const std::size_t length = planes[i]->size();
        if (copyBytes(file.data(), file.size(), offset, planes[i]->data(), length) != length)
            return report.fail("unexpected end-of-file loading SoundSmith pattern buffer %d!\n", i + 1);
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
void readStereoTable(Song& song, const std::vector<std::uint8_t>& file, const Report& report)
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
    report.statistic(2, "%sstereo information\n", present ? "" : "no ");
}

// With no DOC bank each named instrument is its own ASIF file; the list ends
// at the first record without a name.
int loadAsifInstruments(Song& song, const Folder& folder, const Reading& reading)
{
    int k = 0;
    for (; k < songInstrumentSlots; ++k) {
        const InstrumentRecord& record = song.header->instruments[k];
        if (record.nameLength == 0)
            break;
        if (loadAsifInstrument(song, folder, record.name(), k, reading) != 0)
            return -1;
    }
    song.instrumentCount = k;
    return 0;
}

int loadInstruments(Song& song, const Folder& folder, const std::string& name, const Reading& reading)
{
    const int bank = loadDocFile(song, folder, name, reading);
    if (bank == noDocBank)
        return loadAsifInstruments(song, folder, reading);
    return bank;
}

}  // namespace

bool isSoundSmithSong(const std::vector<std::uint8_t>& start)
{
    SongHeader header{};
    return copyBytes(start.data(), start.size(), 0, &header, sizeof header) == sizeof header &&
           header.signature[0] == 'O' && header.signature[1] == 'K';
}

std::vector<std::string> instrumentNames(const std::vector<std::uint8_t>& start)
{
    std::vector<std::string> names;
    SongHeader header{};
    if (copyBytes(start.data(), start.size(), 0, &header, sizeof header) != sizeof header)
        return names;
    for (const InstrumentRecord& record : header.instruments) {
        if (record.nameLength == 0)
            break;
        names.push_back(record.name());
    }
    return names;
}

bool isStoredSong(std::uint16_t fileType, std::uint32_t auxType, const std::vector<std::uint8_t>* bytes)
{
    constexpr char songStart[] = "SONGOK";
    constexpr std::size_t startLength = sizeof songStart - 1;
    static_assert(startLength == songStartLength);
    if (fileType == songFileType && auxType == songAuxType)
        return true;
    return bytes != nullptr && bytes->size() >= startLength && std::memcmp(bytes->data(), songStart, startLength) == 0;
}

std::optional<Song> loadSoundSmithFile(const Folder& folder, const std::string& name, const Reading& reading)
{
    return loadSoundSmithFile(folder, name, folder.read(name, songFileLimit), reading);
}

std::optional<Song> loadSoundSmithFile(const Folder& folder, const std::string& name, const FolderFile& file,
                                       const Reading& reading)
{
    const Report& report = reading.report;
    const std::string path = folder.pathOf(name);
    if (!file.wasRead()) {
        report.fail("couldn't open file: %s\n", shownPath(path).c_str());
        return std::nullopt;
    }
    Song song;
    song.songFile = ReadFile{path, file.identity, true};
    reading.noteFileRead(*song.songFile);
    SongHeader& header = song.header.emplace();
    if (copyBytes(file.bytes.data(), file.bytes.size(), 0, &header, sizeof header) != sizeof header) {
        report.fail("this is too short to be a SoundSmith file\n");
        return std::nullopt;
    }
    if (header.signature[0] != 'O' || header.signature[1] != 'K') {
        report.fail("signature is missing -- this may not be a SoundSmith file\n");
        return std::nullopt;
    }
    song.orderCount = header.orderCountByte & 0x7F;
    report.statistic(2, "%d orders\n", song.orderCount);

    const std::size_t planeLength = header.planeLength;
    if (allocatePlanes(song, planeLength, report) != 0)
        return std::nullopt;
    song.patternCount = static_cast<int>(planeLength / patternCells);
    report.statistic(2, "%d patterns\n", song.patternCount);
    if (readPlanes(song, file.bytes, report) != 0)
        return std::nullopt;

    readStereoTable(song, file.bytes, report);
    if (loadInstruments(song, folder, name, reading) != 0)
        return std::nullopt;
    measureWaves(song);
    report.statistic(2, "%d instruments\n", song.instrumentCount);
    return song;
}

std::optional<Song> loadSoundSmithFile(const std::string& path, const Reading& reading)
{
    const FolderAndName place = splitPath(path, reading.run);
    return loadSoundSmithFile(place.folder, place.name, reading);
}
