// Modules written by the tuneporter program, read back by two independent
// module libraries, libopenmpt and libxmp: each must see what the song holds.
//
// Each case below is a SoundSmith song stated cell by cell, with its
// instruments in a DOC bank or in ASIF files. The test converts it by running
// the built executable, loads the module with each library and compares what
// the library sees with what the song says, worked out here from the song
// alone: its order list, its patterns cell by cell, its instruments' waves,
// loops, volumes and names, its initial speed and its stereo table.

#include "tests/fixtures.h"
#include "tests/players/player_view.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using fixture::Bytes;
using players::Cell;
using players::ModuleView;
using players::Side;

// ---------------------------------------------------------------------------
// Songs as the tests state them.

struct Instrument {
    std::string name;
    std::uint8_t volume;  // 0 to 255
    std::uint8_t firstMode;
    std::uint8_t secondMode;
    Bytes wave;  // no zero byte; its first byte is not 128 unless all are
    std::uint8_t startPage = 0;  // in a DOC bank
    std::uint8_t sizeCode = 0;
};

// One cell written into the song, with the module instrument its note (or
// note stop) must be written with: the cell's own instrument number, or the
// one its channel last had in play order, worked out by hand for each case.
struct SongCell {
    int pattern;
    int row;
    int channel;
    std::uint8_t note;
    std::uint8_t instrument;
    std::uint8_t effect;
    std::uint8_t parameter;
    int moduleInstrument;
};

enum class Bank { doc, asif };

struct SongCase {
    std::string name;
    Bank bank;
    int patterns;
    std::vector<std::uint8_t> orders;
    std::uint8_t speedLessOne;
    std::vector<Instrument> instruments;
    std::optional<std::array<std::uint16_t, 14>> stereo;  // none: no stereo table
    std::vector<SongCell> cells;
    bool audible;  // notes on waves that make a sound within the first seconds
};

constexpr std::uint8_t noteStop = 128;
constexpr std::uint8_t patternBreak = 129;
constexpr std::uint8_t setVolume = 3;
constexpr std::uint8_t setSpeed = 15;

// A wave of pseudo-random bytes: never 0 (which would end it) nor 128
// (silence, so its sound starts audibly on its first byte), and without a
// period shorter than itself, so that a loop is heard as exactly its length.
Bytes wave(std::size_t length, std::uint32_t seed)
{
    Bytes bytes;
    std::uint32_t state = seed * 2654435761u + 1;
    while (bytes.size() < length) {
        state = state * 1664525u + 1013904223u;
        const auto value = static_cast<std::uint8_t>(state >> 24);
        if (value != 0 && value != 128)
            bytes.push_back(value);
    }
    return bytes;
}

SongCase docBankWithStereo()
{
    SongCase song{"DocBankWithStereo", Bank::doc, 4, {0, 1, 0, 2}, 4, {}, {}, {}, true};
    //                   name      volume modes  wave            page
    song.instruments = {{"Lead", 255, 0, 0, wave(300, 1), 0},    // loops
                        {"Drum", 128, 2, 0, wave(1000, 2), 2},   // plays once
                        {"Pad", 64, 6, 7, wave(200, 3), 8},      // loops
                        {"Sync", 200, 2, 6, wave(256, 4), 10},   // loops
                        {"Bell.2", 1, 1, 1, wave(500, 5), 12}};  // plays once
    // Channels 0, 3, 4 and 6 left; 1, 5 and 2 (only the high byte set) right.
    song.stereo = std::array<std::uint16_t, 14>{0, 1, 0x0100, 0, 0, 0xFFFF};
    song.cells = {
        // pattern row channel note instrument effect parameter  module instrument
        {0, 0, 0, 48, 1, 0, 0, 1},
        {0, 0, 1, 36, 2, setVolume, 255, 2},
        {0, 1, 2, 40, 0, 0, 0, 1},            // no instrument yet: instrument 1
        {0, 2, 0, 50, 0, 0, 0, 1},
        {0, 4, 1, noteStop, 0, 0, 0, 2},
        {0, 8, 3, 60, 3, setVolume, 128, 3},
        {0, 9, 3, 0, 0, setVolume, 1, 0},     // a volume alone
        {0, 10, 4, 0, 4, 0, 0, 0},            // an instrument alone: nothing to play
        {0, 12, 4, 45, 0, 0, 0, 4},           // ... but the channel now has it
        {0, 16, 5, 1, 5, 0, 0, 5},
        {0, 20, 0, 0, 0, setSpeed, 3, 0},
        {1, 0, 0, 83, 0, 0, 0, 1},
        {1, 0, 1, 24, 3, setVolume, 6, 3},
        {1, 5, 1, 30, 0, 0, 0, 3},
        {1, 5, 2, patternBreak, 0, setVolume, 255, 0},
        // Order 2 plays pattern 0 again: channel 1 is back on instrument 2.
        {2, 0, 0, patternBreak, 0, setSpeed, 5, 0},  // the speed replaces the break
        {2, 0, 1, 55, 0, 0, 0, 2},
        {2, 1, 3, 70, 0, 0, 0, 3},
        {2, 2, 5, noteStop, 0, 0, 0, 5},
        {2, 3, 2, 62, 5, setSpeed, 255, 5},
        // Pattern 3 is never played; it starts where pattern 2 ends.
        {3, 0, 2, 50, 0, 0, 0, 5},
        {3, 1, 6, 40, 2, 0, 0, 2},
    };
    return song;
}

// Play order 2, 0, 2; pattern 1 is never played and starts where pattern 0
// (the one numbered below it) ends, not where the play order ends.
SongCase asifFifteenInstrumentsNoStereo()
{
    SongCase song{"AsifFifteenInstrumentsNoStereo", Bank::asif, 3, {2, 0, 2}, 2, {}, std::nullopt, {}, true};
    // Oscillator mode pairs, taken in turn: the first six loop, the last three play once.
    constexpr std::array<std::array<std::uint8_t, 2>, 9> modes = {
        {{0, 0}, {2, 6}, {2, 7}, {6, 0}, {6, 6}, {6, 7}, {2, 0}, {0, 6}, {1, 1}}};
    for (int k = 0; k < 15; ++k) {
        const auto [first, second] = modes[k % modes.size()];
        song.instruments.push_back({k == 14 ? "Voice.15" : "Voice " + std::to_string(k + 1),
                                    static_cast<std::uint8_t>(255 - 16 * k), first, second,
                                    wave(64 + 37 * static_cast<std::size_t>(k), 100 + k)});
    }
    for (int c = 0; c < 14; ++c)
        song.cells.push_back({2, 0, c, static_cast<std::uint8_t>(36 + c), static_cast<std::uint8_t>(c + 1), 0, 0, c + 1});
    song.cells.insert(song.cells.end(), {
        // pattern row channel note instrument effect parameter  module instrument
        {2, 1, 0, 37, 15, 0, 0, 15},
        {2, 2, 13, noteStop, 0, 0, 0, 14},
        {2, 3, 0, 0, 0, setSpeed, 7, 0},
        {0, 0, 0, 50, 0, 0, 0, 15},
        {0, 0, 1, 51, 0, 0, 0, 2},
        {0, 2, 3, 52, 9, 0, 0, 9},
        {0, 4, 7, patternBreak, 0, 0, 0, 0},
        {1, 0, 3, 53, 0, 0, 0, 9},  // pattern 2, played last, left channel 3 on instrument 4
        {1, 0, 1, 54, 0, 0, 0, 2},
    });
    return song;
}

// One wave fills the whole 64 KB wave memory of the bank; a second one starts
// on its last page, so it is the last 256 bytes of the first. All 14 channels
// play, all of them on the right by the stereo table: the first eight get the
// right side, the other six go to the left.
SongCase longWaveAllRight()
{
    SongCase song{"LongWaveAllRight", Bank::doc, 1, {0}, 5, {}, {}, {}, true};
    const Bytes memory = wave(65536, 7);
    song.instruments = {{"Long", 255, 2, 0, memory, 0, 1},
                        {"Tail", 200, 0, 0, Bytes(memory.end() - 256, memory.end()), 255, 0}};
    song.stereo.emplace();
    song.stereo->fill(1);
    for (int c = 0; c < 14; ++c)
        song.cells.push_back({0, 0, c, static_cast<std::uint8_t>(48 + c), static_cast<std::uint8_t>(1 + c % 2), 0, 0,
                              1 + c % 2});
    return song;
}

// Notes on a wave that is all silence: the module must render silent, which
// shows that the render check of the other songs can fail. Channels 1 and 2,
// between the two that play, are off.
SongCase silentWave()
{
    SongCase song{"SilentWave", Bank::asif, 1, {0}, 5, {}, std::array<std::uint16_t, 14>{0, 1, 1, 1}, {}, false};
    song.instruments = {{"Quiet", 255, 0, 0, Bytes(400, 128)}};
    song.cells = {{0, 0, 0, 48, 1, 0, 0, 1}, {0, 8, 3, 55, 1, 0, 0, 1}};
    return song;
}

void PrintTo(const SongCase* song, std::ostream* out)
{
    *out << song->name;
}

const std::vector<SongCase>& songCases()
{
    static const std::vector<SongCase> cases = {docBankWithStereo(), asifFifteenInstrumentsNoStereo(),
                                                longWaveAllRight(), silentWave()};
    return cases;
}

// ---------------------------------------------------------------------------
// What the module must hold, worked out from the song.

// How a SoundSmith cell reads in a ScreamTracker 3 module: note n is octave
// n div 12 and semitone n mod 12 of SoundSmith, one octave higher in the
// module; a note stop is a note cut; volumes 0-255 become 0-64; effect 15
// sets the speed to its parameter plus one and takes the place of a pattern
// break in the same cell.
Cell moduleCell(const SongCell& song)
{
    Cell cell;
    if (song.note == patternBreak) {
        cell.command = 'C';
        cell.parameter = 0;
    } else if (song.note == noteStop) {
        cell.note = players::noteCut;
        cell.instrument = song.moduleInstrument;
    } else if (song.note != 0) {
        cell.note = (song.note / 12 + 1) * 16 + song.note % 12;
        cell.instrument = song.moduleInstrument;
    }
    if (song.effect == setVolume)
        cell.volume = (song.parameter / 2 + 1) / 2;
    if (song.effect == setSpeed) {
        cell.command = 'A';
        cell.parameter = (song.parameter + 1) % 256;
    }
    return cell;
}

bool makesEvent(const SongCell& cell)
{
    return cell.note != 0 || cell.effect == setVolume || cell.effect == setSpeed;
}

// The oscillator modes under which an instrument's wave loops.
bool loops(const Instrument& instrument)
{
    const int a = instrument.firstMode;
    const int b = instrument.secondMode;
    return (a == 0 && b == 0) || (a == 2 && (b == 6 || b == 7)) || (a == 6 && (b == 0 || b == 6 || b == 7));
}

int defaultVolume(const Instrument& instrument)
{
    return (instrument.volume / 2 + 1) / 2;
}

// Each used channel plays on the side its stereo word gives (no table: even
// channels left, odd ones right), at most eight a side, a ninth going to the
// other side; a channel no pattern uses is off.
std::array<Side, 14> channelSides(const SongCase& song)
{
    std::array<bool, 14> used{};
    for (const SongCell& cell : song.cells)
        used[cell.channel] = used[cell.channel] || makesEvent(cell);
    std::array<Side, 14> sides;
    sides.fill(Side::off);
    int left = 0;
    int right = 0;
    for (int c = 0; c < 14; ++c) {
        if (!used[c])
            continue;
        const bool wantsRight = song.stereo ? (*song.stereo)[c] != 0 : c % 2 == 1;
        const bool goesRight = wantsRight ? right < 8 : left >= 8;
        sides[c] = goesRight ? Side::right : Side::left;
        ++(goesRight ? right : left);
    }
    return sides;
}

const std::vector<std::string> textSlots = {" ", "converted from SoundSmith", "using tunePorter v1.0 -zq"};

// ---------------------------------------------------------------------------
// Writing the song beside its instruments and converting it.

Bytes songFile(const SongCase& song)
{
    fixture::SongBuilder builder;
    builder.patterns(song.patterns).orders(song.orders).speedLessOne(song.speedLessOne);
    for (const Instrument& instrument : song.instruments)
        builder.instrument(instrument.name, instrument.volume);
    for (const SongCell& cell : song.cells)
        builder.cell(cell.pattern, cell.row, cell.channel, cell.note, cell.instrument, cell.effect, cell.parameter);
    if (song.stereo)
        builder.stereo(*song.stereo);
    return builder.bytes();
}

fixture::Wave bankWave(const Instrument& instrument)
{
    return {instrument.startPage, instrument.sizeCode, instrument.firstMode, instrument.secondMode, instrument.wave};
}

void writeInstruments(const SongCase& song, const fixture::TempDir& dir)
{
    if (song.bank == Bank::doc) {
        std::vector<fixture::Wave> waves;
        for (const Instrument& instrument : song.instruments)
            waves.push_back(bankWave(instrument));
        fixture::writeFile(dir.file("DOC.DATA"), fixture::docBank(waves));
        return;
    }
    for (const Instrument& instrument : song.instruments)
        fixture::writeFile(dir.file(instrument.name), fixture::asifFile(instrument.name, bankWave(instrument)));
}

// Runs the tuneporter executable on `songPath`; its exit status, with its
// standard error in `messages`.
int runTuneporter(const std::string& songPath, const std::string& messagesPath, std::string& messages)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, messagesPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string program = TUNEPORTER_EXE;
    std::string song = songPath;
    char* argv[] = {program.data(), song.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const Bytes text = fixture::readFile(messagesPath);
    messages.assign(text.begin(), text.end());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bytes convert(const SongCase& song)
{
    fixture::TempDir dir;
    fixture::writeFile(dir.file("tune.ss"), songFile(song));
    writeInstruments(song, dir);
    std::string messages;
    const int status = runTuneporter(dir.file("tune.ss"), dir.file("messages"), messages);
    if (status != 0 || !fixture::exists(dir.file("tune.s3m")))
        throw std::runtime_error("tuneporter exited with " + std::to_string(status) + ": " + messages);
    return fixture::readFile(dir.file("tune.s3m"));
}

// ---------------------------------------------------------------------------

enum class Library { openMpt, xmp };

struct Reading {
    const SongCase* song;
    Library library;
};

std::string readingName(const testing::TestParamInfo<Reading>& info)
{
    return info.param.song->name + (info.param.library == Library::openMpt ? "_libopenmpt" : "_libxmp");
}

std::vector<Reading> readings()
{
    std::vector<Reading> all;
    for (const SongCase& song : songCases())
        for (Library library : {Library::openMpt, Library::xmp})
            all.push_back({&song, library});
    return all;
}

void PrintTo(const Reading& reading, std::ostream* out)
{
    *out << reading.song->name << (reading.library == Library::openMpt ? " read by libopenmpt" : " read by libxmp");
}

// The patterns a library shows. libxmp's ScreamTracker loader does not take
// the module header's pattern count as it stands: it loads the patterns up to
// the highest one the order list names (libxmp 4.5), so a never-played
// pattern numbered above all of them is not seen. The module holds it, as
// libopenmpt shows.
int patternsSeen(const SongCase& song, Library library)
{
    if (library == Library::openMpt || song.orders.empty())
        return song.patterns;
    const int highest = *std::max_element(song.orders.begin(), song.orders.end());
    return std::min(song.patterns, highest + 1);
}

class PlayersRead : public testing::TestWithParam<Reading> {
protected:
    void SetUp() override
    {
        module_ = convert(song());
        view_ = library() == Library::openMpt ? players::readWithOpenMpt(module_) : players::readWithXmp(module_);
    }
    const SongCase& song() const { return *GetParam().song; }
    Library library() const { return GetParam().library; }
    const ModuleView& view() const { return view_; }

private:
    Bytes module_;
    ModuleView view_;
};

TEST_P(PlayersRead, OrderListAndPatternCount)
{
    std::vector<int> expected(song().orders.begin(), song().orders.end());
    // An odd number of orders is padded with the end marker 0xFF. libopenmpt
    // ends its order list there; libxmp lists the module's entries as they
    // are, the marker included (its player stops on it).
    if (library() == Library::xmp && expected.size() % 2 == 1)
        expected.push_back(0xFF);
    EXPECT_EQ(view().orders, expected);
    EXPECT_EQ(view().patternCount, patternsSeen(song(), library()));
}

TEST_P(PlayersRead, EveryPatternCell)
{
    std::map<std::array<int, 3>, Cell> expected;
    for (const SongCell& cell : song().cells)
        expected[{cell.pattern, cell.row, cell.channel}] = moduleCell(cell);
    const int patterns = patternsSeen(song(), library());
    ASSERT_EQ(static_cast<int>(view().patterns.size()), patterns);
    for (int p = 0; p < patterns; ++p) {
        ASSERT_EQ(view().patterns[p].size(), 64u) << "pattern " << p;
        for (int r = 0; r < 64; ++r) {
            for (int c = 0; c < 14; ++c) {
                const auto found = expected.find({p, r, c});
                EXPECT_EQ(view().cell(p, r, c), found == expected.end() ? Cell{} : found->second)
                    << "pattern " << p << ", row " << r << ", channel " << c;
            }
        }
    }
}

// libopenmpt plays the sample alone: its sound must be the song's wave, byte
// for byte (up to the mixer's constant gain), and then either the wave again
// (a loop over the whole wave, for the whole 10 seconds) or a fade to silence
// that never repeats it (after a one-shot sample ends, libopenmpt's mixer lets
// the last value die away instead of clicking).
void expectSoundOfWave(const std::vector<float>& sound, const Bytes& wave, bool looping, const std::string& name)
{
    if (std::all_of(wave.begin(), wave.end(), [](std::uint8_t b) { return b == 128; })) {
        EXPECT_TRUE(sound.empty()) << name << " should make no sound";
        return;
    }
    ASSERT_GE(sound.size(), wave.size()) << name << " sounds shorter than its wave";
    const double gain = sound[0] / (wave[0] - 128.0);
    auto heard = [&](std::size_t j) { return static_cast<double>(sound[j]) / gain; };
    for (std::size_t j = 0; j < wave.size(); ++j)
        ASSERT_NEAR(heard(j), wave[j] - 128.0, 1e-3) << name << ": frame " << j << " of " << wave.size();
    if (looping) {
        for (std::size_t j = wave.size(); j < sound.size(); ++j)
            ASSERT_NEAR(heard(j), wave[j % wave.size()] - 128.0, 1e-3) << name << " loops, frame " << j;
        return;
    }
    for (std::size_t j = wave.size(); j + 1 < sound.size(); ++j)
        ASSERT_LE(std::fabs(heard(j + 1)), std::fabs(heard(j))) << name << " goes on after its wave, frame " << j + 1;
    EXPECT_EQ(sound.back(), 0.0f) << name << " never falls silent";
}

TEST_P(PlayersRead, EverySampleOfEveryInstrumentSlot)
{
    const auto& instruments = song().instruments;
    ASSERT_EQ(view().samples.size(), instruments.size() + textSlots.size());
    for (std::size_t k = 0; k < instruments.size(); ++k) {
        const Instrument& instrument = instruments[k];
        const players::Sample& sample = view().samples[k];
        SCOPED_TRACE("instrument " + std::to_string(k + 1) + " " + instrument.name);
        EXPECT_EQ(sample.name, instrument.name);
        if (sample.length) {
            EXPECT_EQ(*sample.length, instrument.wave.size());
        }
        if (sample.loops) {
            EXPECT_EQ(*sample.loops, loops(instrument));
            if (*sample.loops) {
                EXPECT_EQ(sample.loopStart, 0u);
                EXPECT_EQ(sample.loopEnd, instrument.wave.size());
            }
        }
        if (sample.defaultVolume) {
            EXPECT_EQ(*sample.defaultVolume, defaultVolume(instrument));
        }
        if (sample.sound)
            expectSoundOfWave(*sample.sound, instrument.wave, loops(instrument), instrument.name);
    }
    for (std::size_t t = 0; t < textSlots.size(); ++t) {
        const players::Sample& slot = view().samples[instruments.size() + t];
        std::string text = textSlots[t];
        // libxmp drops trailing blanks from names, so the one-blank slot reads empty.
        if (library() == Library::xmp)
            text.erase(text.find_last_not_of(' ') + 1);
        EXPECT_EQ(slot.name, text);
        if (slot.length) {
            EXPECT_EQ(*slot.length, 0u) << "text slot " << t;
        }
        if (slot.sound) {
            EXPECT_TRUE(slot.sound->empty()) << "text slot " << t << " makes a sound";
        }
    }
}

TEST_P(PlayersRead, InitialSpeed)
{
    EXPECT_EQ(view().initialSpeed, song().speedLessOne + 1);
}

TEST_P(PlayersRead, ChannelSides)
{
    const std::array<Side, 14> expected = channelSides(song());
    for (int c = 0; c < 14; ++c) {
        const Side seen = c < static_cast<int>(view().channels.size()) ? view().channels[c] : Side::off;
        EXPECT_EQ(seen, expected[c]) << "channel " << c;
    }
    for (std::size_t c = 14; c < view().channels.size(); ++c)
        EXPECT_EQ(view().channels[c], Side::off) << "channel " << c;
}

INSTANTIATE_TEST_SUITE_P(Songs, PlayersRead, testing::ValuesIn(readings()), readingName);

class OpenMptPlays : public testing::TestWithParam<const SongCase*> {};

TEST_P(OpenMptPlays, LoadsWithoutComplaint)
{
    EXPECT_EQ(players::readWithOpenMpt(convert(*GetParam())).loadMessages, "");
}

TEST_P(OpenMptPlays, SoundWhereTheSongPlaysNotesOnWavesThatSound)
{
    const SongCase& song = *GetParam();
    const float peak = players::openMptPeak(convert(song), 3.0);
    if (song.audible) {
        EXPECT_GT(peak, 0.01f);
    } else {
        EXPECT_EQ(peak, 0.0f);
    }
}

std::vector<const SongCase*> songPointers()
{
    std::vector<const SongCase*> all;
    for (const SongCase& song : songCases())
        all.push_back(&song);
    return all;
}

std::string songName(const testing::TestParamInfo<const SongCase*>& song)
{
    return song.param->name;
}

INSTANTIATE_TEST_SUITE_P(Songs, OpenMptPlays, testing::ValuesIn(songPointers()), songName);

}  // namespace
