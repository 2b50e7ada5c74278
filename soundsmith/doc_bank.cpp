// loadDocFile: a song's instruments from a DOC bank, an image of the sound
// chip's wave memory followed by a table of instruments.
#include "cli/disk_names.h"
#include "cli/paths.h"
#include "soundsmith/reading.h"
#include "soundsmith/song.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <new>

namespace {

constexpr std::array<const char*, 3> bankSuffixes = {".D", ".W", ".DOC"};
constexpr const char* sharedBankName = "DOC.DATA";

// The names a song's bank may have, in the order they are tried: the song
// path with each suffix appended, then with its extension replaced by each
// (when it has one), then the shared bank of the song's directory.
std::vector<std::string> bankNames(const std::string& songPath)
{
    std::vector<std::string> names;
    for (const char* suffix : bankSuffixes)
        names.push_back(songPath + suffix);
    if (const auto extension = fileExtension(songPath))
        for (const char* suffix : bankSuffixes)
            names.push_back(songPath.substr(0, *extension) + suffix);
    names.push_back(songPath.substr(0, fileNamePart(songPath)) + sharedBankName);
    return names;
}

bool readWaveRecord(std::FILE* bank, int k)
{
    const long entry = static_cast<long>(docBank::entriesOffset + docBank::entrySize * k +
                                         docBank::waveRecordInEntry);
    WaveRecord record{};
    if (std::fseek(bank, entry, SEEK_SET) != 0 || !soundsmith::readExactly(bank, &record, sizeof record))
        return false;
    song.waveRecord[k] = record;
    return true;
}

// Instrument k's wave: everything from its start page on, up to its greatest
// length, followed by one zero byte. The block holds only what the bank can
// fill; the zeros the bank cannot fill would end the wave there all the same.
bool readWave(std::FILE* bank, std::uint64_t bankSize, int k)
{
    const WaveRecord& record = *song.waveRecord[k];
    const std::uint64_t start = docBank::waveMemoryOffset + docBank::pageSize * record.startPage;
    const std::size_t filled =
        start < bankSize ? static_cast<std::size_t>(std::min<std::uint64_t>(record.greatestLength(), bankSize - start))
                         : 0;
    try {
        song.waveData[k].emplace(filled + 1, std::uint8_t{0});
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A seek or read that comes up short leaves the rest of the block zero.
    if (std::fseek(bank, static_cast<long>(start), SEEK_SET) == 0)
        soundsmith::readUpTo(bank, song.waveData[k]->data(), filled);
    return true;
}

int readDocBank(std::FILE* bank, const std::string& bankPath)
{
    const int count = soundsmith::readByteOrZero(bank);
    const int countHigh = soundsmith::readByteOrZero(bank);
    if (countHigh != 0 || count > docBank::maxInstruments) {
        std::fprintf(stderr, "DOC file has too many instruments: %s\n", bankPath.c_str());
        return -1;
    }
    for (int k = 0; k < count; ++k) {
        if (!readWaveRecord(bank, k)) {
            std::fprintf(stderr, "DOC file is bad; couldn't load instrument %d:  %s\n", k, bankPath.c_str());
            return -1;
        }
    }
    const std::uint64_t bankSize = soundsmith::fileSize(bank);
    for (int k = 0; k < count; ++k) {
        if (!readWave(bank, bankSize, k)) {
            std::fprintf(stderr, "out of memory while loading DOC file!\n");
            return -1;
        }
    }
    song.instrumentCount = count;
    return 0;
}

}  // namespace

int loadDocFile(const std::string& songPath)
{
    for (const std::string& bankPath : bankNames(songPath)) {
        if (const File bank = openFile(bankPath, "rb"))
            return readDocBank(bank.get(), bankPath);
    }
    // A song extracted from a ProDOS disk may find its bank under the same
    // names in other case, or with a type suffix; the song's own suffix is no
    // part of those names.
    for (const std::string& bankPath : looseMatches(bankNames(withoutTypeSuffix(songPath)))) {
        if (const File bank = openFile(bankPath, "rb"))
            return readDocBank(bank.get(), bankPath);
    }
    return -2;
}
