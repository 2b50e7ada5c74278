#include "bench/collection.h"

#include "tests/fixtures.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>
#include <vector>

namespace bench {

namespace {

using fixture::Bytes;
using fixture::Wave;

constexpr int channels = 14;
constexpr int rows = 64;
constexpr int sharedBankInstruments = 8;

// Oscillator mode pairs as SoundSmith instruments use them: the first three
// loop, the last two play once.
constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 5> modePairs = {{
    {0, 0}, {2, 6}, {6, 0}, {2, 0}, {2, 2}}};

// The instruments of the ASIF directory; each song names a few of them.
constexpr std::array<const char*, 12> asifNames = {
    "PIANO", "BASS", "STRINGS", "FLUTE", "ORGAN.1", "ORGAN.2",
    "SNARE", "KICK", "HIHAT", "CHOIR", "MARIMBA", "SYNTH.LEAD"};

// Fisher-Yates with our own generator, so the order is the same with every
// standard library.
template <typename T>
void shuffle(std::vector<T>& items, Random& random)
{
    for (std::size_t i = items.size(); i > 1; --i)
        std::swap(items[i - 1], items[static_cast<std::size_t>(random.below(static_cast<int>(i)))]);
}

std::uint64_t songSeed(std::uint64_t seed, std::uint64_t index)
{
    return seed ^ (0x9E3779B97F4A7C15ull * (index + 1));
}

// A wave of `length` bytes: a triangle of random period and depth with a
// little noise, every byte in 1..255 because a zero byte ends a wave.
Bytes makeSamples(Random& random, std::size_t length)
{
    const int period = random.between(16, 256);
    const int depth = random.between(20, 120);
    Bytes samples(length);
    for (std::size_t i = 0; i < length; ++i) {
        const int phase = static_cast<int>(i % static_cast<std::size_t>(period));
        const int triangle = phase < period / 2 ? phase : period - phase;  // 0 .. period/2
        const int value = 128 - depth + (2 * depth * triangle) / std::max(1, period / 2) + random.between(-4, 4);
        samples[i] = static_cast<std::uint8_t>(std::clamp(value, 1, 255));
    }
    return samples;
}

Wave makeWave(Random& random, std::uint8_t startPage, std::size_t length)
{
    const auto& [first, second] = modePairs[random.below(static_cast<int>(modePairs.size()))];
    Wave wave;
    wave.startPage = startPage;
    wave.sizeCode = static_cast<std::uint8_t>(random.below(8) << 3);  // greatest length 64 KB
    wave.firstMode = first;
    wave.secondMode = second;
    wave.samples = makeSamples(random, length);
    return wave;
}

// A DOC bank of `count` waves, each in its own share of the 64 KB wave
// memory, followed there by at least one zero byte.
Bytes makeBank(Random& random, int count)
{
    const int pagesEach = 256 / count;
    std::vector<Wave> waves;
    for (int k = 0; k < count; ++k) {
        const std::size_t room = static_cast<std::size_t>(pagesEach) * 256 - 1;
        const std::size_t length = static_cast<std::size_t>(random.between(static_cast<int>(room / 4), static_cast<int>(room)));
        waves.push_back(makeWave(random, static_cast<std::uint8_t>(k * pagesEach), length));
    }
    return fixture::docBank(waves);
}

Bytes makeAsifInstrument(const std::string& name, std::uint64_t seed)
{
    Random random(seed);
    const std::size_t length = static_cast<std::size_t>(random.between(1024, 16384));
    return fixture::asifFile(name, makeWave(random, 0, length));
}

// The order list: the patterns mostly in sequence (now and then one left
// out, so that it is converted as never played), then a few repeats.
std::vector<std::uint8_t> makeOrders(Random& random, int patterns)
{
    std::vector<std::uint8_t> orders;
    const int leftOut = random.chance(20) ? random.between(1, patterns - 1) : -1;
    for (int p = 0; p < patterns; ++p)
        if (p != leftOut)
            orders.push_back(static_cast<std::uint8_t>(p));
    const int repeats = random.below(patterns + 1);
    for (int i = 0; i < repeats && orders.size() < 127; ++i)
        orders.push_back(static_cast<std::uint8_t>(random.below(patterns)));
    return orders;
}

void addCells(fixture::SongBuilder& song, Random& random, int patterns, int instruments)
{
    std::vector<char> playing(channels, 0);
    const int playingCount = random.between(4, channels);
    for (int c = 0; c < playingCount; ++c)
        playing[c] = 1;
    shuffle(playing, random);
    for (int p = 0; p < patterns; ++p) {
        for (int row = 0; row < rows; ++row)
            for (int c = 0; c < channels; ++c) {
                if (!playing[c])
                    continue;
                if (random.chance(30)) {
                    const auto note = static_cast<std::uint8_t>(random.between(24, 95));
                    const auto instrument = static_cast<std::uint8_t>(random.chance(40) ? random.between(1, instruments) : 0);
                    std::uint8_t effect = 0;
                    std::uint8_t parameter = 0;
                    if (random.chance(15)) {
                        effect = 3;  // volume
                        parameter = static_cast<std::uint8_t>(random.below(256));
                    } else if (random.chance(2)) {
                        effect = 15;  // speed
                        parameter = static_cast<std::uint8_t>(random.between(2, 8));
                    }
                    song.cell(p, row, c, note, instrument, effect, parameter);
                } else if (random.chance(3)) {
                    song.cell(p, row, c, 128);  // note stop
                }
            }
        if (random.chance(10))
            song.cell(p, random.between(16, rows - 1), 0, 129);  // pattern break
    }
}

Bytes makeSong(Random& random, int patterns, const std::vector<std::string>& names)
{
    fixture::SongBuilder song;
    song.patterns(patterns).speedLessOne(static_cast<std::uint8_t>(random.between(2, 7)));
    song.orders(makeOrders(random, patterns));
    for (const std::string& name : names)
        song.instrument(name, static_cast<std::uint8_t>(random.between(64, 255)));
    if (random.chance(70)) {
        std::array<std::uint16_t, channels> stereo{};
        for (auto& word : stereo)
            word = static_cast<std::uint16_t>(random.below(2));
        stereo[random.below(channels)] = 1;
        song.stereo(stereo);
    }
    addCells(song, random, patterns, static_cast<int>(names.size()));
    return song.bytes();
}

std::vector<std::string> docNames(int count)
{
    std::vector<std::string> names;
    for (int k = 0; k < count; ++k)
        names.push_back("INSTR." + std::to_string(k + 1));
    return names;
}

std::vector<std::string> pickAsifNames(Random& random)
{
    std::vector<std::string> names(asifNames.begin(), asifNames.end());
    shuffle(names, random);
    names.resize(static_cast<std::size_t>(random.between(2, 8)));
    return names;
}

std::uintmax_t write(const std::filesystem::path& path, const Bytes& bytes)
{
    fixture::writeFile(path.string(), bytes);
    return bytes.size();
}

std::string songName(int index)
{
    char name[32];
    std::snprintf(name, sizeof name, "tune%05d.ss", index);
    return name;
}

constexpr std::uint64_t sharedBankSeed = 0x5D0C;
constexpr std::uint64_t asifSeed = 0xA51F;

std::uintmax_t writeSharedBank(const std::filesystem::path& directory)
{
    Random random(sharedBankSeed);
    return write(directory / "DOC.DATA", makeBank(random, sharedBankInstruments));
}

// The instrument files shared by the songs of one directory.
struct SharedFiles {
    std::uintmax_t bankBytes = 0;
    std::vector<std::uintmax_t> asifBytes;  // in the order of asifNames

    std::uintmax_t total() const
    {
        std::uintmax_t sum = bankBytes;
        for (std::uintmax_t size : asifBytes)
            sum += size;
        return sum;
    }
    // The bytes of the shared files that a song of `kind` naming `names` reads.
    std::uintmax_t readBy(Kind kind, const std::vector<std::string>& names) const
    {
        std::uintmax_t sum = kind == Kind::sharedBank ? bankBytes : 0;
        if (kind == Kind::asifFiles)
            for (const std::string& name : names)
                sum += asifBytes[static_cast<std::size_t>(
                    std::find(asifNames.begin(), asifNames.end(), name) - asifNames.begin())];
        return sum;
    }
};

void writeAsifPool(const std::filesystem::path& directory, SharedFiles& shared)
{
    for (std::size_t k = 0; k < asifNames.size(); ++k)
        shared.asifBytes.push_back(write(directory / asifNames[k], makeAsifInstrument(asifNames[k], asifSeed + k)));
}

// Writes song `name` of `kind` into `directory`, and its own bank when it has
// one; returns the bytes written and sets `instrumentNames` to the names
// the song gives its instruments.
std::uintmax_t writeSongFiles(const std::filesystem::path& directory, const std::string& name, Kind kind,
                              int patterns, Random& random, std::vector<std::string>& instrumentNames)
{
    std::uintmax_t bytes = 0;
    switch (kind) {
    case Kind::ownBank: {
        const int count = random.between(2, 8);
        instrumentNames = docNames(count);
        bytes += write(directory / (name + ".D"), makeBank(random, count));
        break;
    }
    case Kind::sharedBank:
        instrumentNames = docNames(random.between(2, sharedBankInstruments));
        break;
    case Kind::asifFiles:
        instrumentNames = pickAsifNames(random);
        break;
    }
    bytes += write(directory / name, makeSong(random, patterns, instrumentNames));
    return bytes;
}

}  // namespace

std::uint64_t Random::next()
{
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

const char* directoryOf(Kind kind)
{
    switch (kind) {
    case Kind::ownBank:
        return "own";
    case Kind::sharedBank:
        return "shared";
    case Kind::asifFiles:
        return "asif";
    }
    return "";
}

CollectionSummary writeCollection(const std::filesystem::path& root, int count, std::uint64_t seed)
{
    CollectionSummary summary;
    for (Kind kind : kinds)
        std::filesystem::create_directories(root / directoryOf(kind));
    SharedFiles shared;
    shared.bankBytes = writeSharedBank(root / directoryOf(Kind::sharedBank));
    writeAsifPool(root / directoryOf(Kind::asifFiles), shared);
    summary.inputBytes = shared.total();

    for (int i = 0; i < count; ++i) {
        const Kind kind = kinds[i % 3];
        Random random(songSeed(seed, static_cast<std::uint64_t>(i)));
        const int patterns = random.between(2, 20);
        const std::filesystem::path directory = root / directoryOf(kind);
        const std::string name = songName(i);
        std::vector<std::string> names;
        const std::uintmax_t written = writeSongFiles(directory, name, kind, patterns, random, names);
        summary.inputBytes += written;

        const std::uintmax_t footprint = written + shared.readBy(kind, names);
        if (footprint > summary.largestSongBytes) {
            summary.largestSongBytes = footprint;
            summary.largestSong = std::filesystem::path(directoryOf(kind)) / name;
        }
    }
    summary.songs = count;
    return summary;
}

std::string writeSong(const std::filesystem::path& directory, Kind kind, int patterns, std::uint64_t seed,
                      std::uintmax_t& songBytes)
{
    SharedFiles shared;
    if (kind == Kind::sharedBank)
        shared.bankBytes = writeSharedBank(directory);
    if (kind == Kind::asifFiles)
        writeAsifPool(directory, shared);
    Random random(seed);
    const std::string name = std::string(directoryOf(kind)) + "-" + std::to_string(patterns) + ".ss";
    std::vector<std::string> names;
    songBytes = writeSongFiles(directory, name, kind, patterns, random, names) + shared.readBy(kind, names);
    return (directory / name).string();
}

namespace {

// The instruments of an extracted folder: none starts with "S", so that the
// shell's S* names the songs alone.
constexpr std::array<const char*, 12> extractedNames = {
    "PIANO", "BASS", "FLUTE", "ORGAN", "CHOIR", "MARIMBA", "KICK", "HIHAT", "BELL", "HARP", "TRUMPET", "CELLO"};

constexpr std::uint64_t extractedSeed = 0xE47D;

}  // namespace

CollectionSummary writeExtractedFolder(const std::filesystem::path& directory, int count, std::uint64_t seed)
{
    CollectionSummary summary;
    std::filesystem::create_directories(directory);
    for (std::size_t k = 0; k < extractedNames.size(); ++k)
        summary.inputBytes += write(directory / (std::string(extractedNames[k]) + "#c80002"),
                                    makeAsifInstrument(extractedNames[k], extractedSeed + k));
    for (int i = 0; i < count; ++i) {
        Random random(songSeed(seed, static_cast<std::uint64_t>(i)));
        const int patterns = random.between(2, 20);
        std::vector<std::string> names(extractedNames.begin(), extractedNames.end());
        shuffle(names, random);
        names.resize(static_cast<std::size_t>(random.between(2, 8)));
        char name[32];
        std::snprintf(name, sizeof name, "S%06d#d50007", i);
        summary.inputBytes += write(directory / name, makeSong(random, patterns, names));
        ++summary.songs;
    }
    return summary;
}

}  // namespace bench
