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

// ".WAVE" is how banks are named on many real song disks ("ECHO.MUS" with
// "ECHO.WAVE").
constexpr std::array<const char*, 4> bankSuffixes = {".D", ".W", ".DOC", ".WAVE"};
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

// The bytes of the bank from `start`, as many as the bank holds but at most
// `greatest`.
std::size_t bytesFrom(std::uint64_t start, std::size_t greatest, std::uint64_t bankSize)
{
    return start < bankSize ? static_cast<std::size_t>(std::min<std::uint64_t>(greatest, bankSize - start)) : 0;
}

std::uint64_t waveStart(const WaveRecord& record)
{
    return docBank::waveMemoryOffset + docBank::pageSize * record.startPage;
}

// The part of the bank that the waves of its `count` instruments lie in, read
// once: the waves of a bank overlap and run on to its end, and reading each
// from the file on its own read most banks several times over. `from` is the
// file offset of its first byte. A read that comes up short leaves the rest 0.
std::vector<std::uint8_t> readWaveArea(std::FILE* bank, std::uint64_t bankSize, int count, std::uint64_t& from)
{
    from = bankSize;
    std::uint64_t to = 0;
    for (int k = 0; k < count; ++k) {
        const WaveRecord& record = *song.waveRecord[k];
        const std::uint64_t start = waveStart(record);
        const std::size_t filled = bytesFrom(start, record.greatestLength(), bankSize);
        if (filled == 0)
            continue;
        from = std::min(from, start);
        to = std::max(to, start + filled);
    }
    std::vector<std::uint8_t> area(to > from ? static_cast<std::size_t>(to - from) : 0, 0);
    if (!area.empty() && std::fseek(bank, static_cast<long>(from), SEEK_SET) == 0)
        soundsmith::readUpTo(bank, area.data(), area.size());
    return area;
}

// Instrument k's wave: everything from its start page on, up to its greatest
// length, followed by one zero byte. The block holds only what the bank can
// fill; the zeros the bank cannot fill would end the wave there all the same.
void takeWave(const std::vector<std::uint8_t>& area, std::uint64_t from, std::uint64_t bankSize, int k)
{
    const WaveRecord& record = *song.waveRecord[k];
    const std::uint64_t start = waveStart(record);
    const std::size_t filled = bytesFrom(start, record.greatestLength(), bankSize);
    auto& wave = song.waveData[k].emplace();
    wave.reserve(filled + 1);
    const auto first = area.begin() + static_cast<long>(filled == 0 ? 0 : start - from);
    wave.assign(first, first + static_cast<long>(filled));
    wave.push_back(0);
}

int readDocBank(std::FILE* bank, const std::string& bankPath)
{
    song.instrumentFiles.push_back(identifyReadFile(bankPath, bank));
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
    try {
        std::uint64_t from = 0;
        const std::vector<std::uint8_t> area = readWaveArea(bank, bankSize, count, from);
        for (int k = 0; k < count; ++k)
            takeWave(area, from, bankSize, k);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "out of memory while loading DOC file!\n");
        return -1;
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
