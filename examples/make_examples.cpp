// Writes tunePorter's two example songs into a directory:
//
//   demo/demo.ss        a SoundSmith song of four patterns
//   demo/demo.D         its DOC bank (the fourth bank name tunePorter tries)
//   chimes/chimes.ss    a SoundSmith song of two patterns
//   chimes/Bell, chimes/Pluck.1, chimes/Organ
//                       its ASIF instrument files, named by the instrument names
//
// Usage: make_examples DIRECTORY
//
// Everything here is integer arithmetic, so the files come out the same on
// every machine and compiler; a test compares them with the committed copies.
// The melodies are written below as tracker text and the waves are computed;
// the song, bank and ASIF layouts are the tests' fixture builder's
// (tests/fixtures.h), which lays them out by offset. examples/README.md
// explains every byte.

#include "tests/fixtures.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fixture::Bytes;
using fixture::SongBuilder;

// ===========================================================================
// Waves: 8-bit unsigned samples, 128 the middle. A zero byte ends a wave, so
// every computed value is kept within 1 to 255.

std::uint8_t sampleValue(int offsetFromMiddle)
{
    return static_cast<std::uint8_t>(std::clamp(128 + offsetFromMiddle, 1, 255));
}

// sin(pi * phase / half) scaled to `amplitude`, for phase in [0, 2 * half),
// by Bhaskara's rational approximation (within 0.2 % of full scale), in
// integers only.
int sine(int phase, int half, int amplitude)
{
    phase %= 2 * half;
    const int sign = phase < half ? 1 : -1;
    const long p = phase % half;
    const long q = p * (half - p);
    const long h = half;
    const long value = 16 * q * amplitude / (5 * h * h - 4 * q);
    return sign * static_cast<int>(value);
}

// `cycles` periods of `cycle` samples each.
Bytes sineWave(int cycle, int cycles, int amplitude)
{
    Bytes wave;
    for (int i = 0; i < cycle * cycles; ++i)
        wave.push_back(sampleValue(sine(i, cycle / 2, amplitude)));
    return wave;
}

Bytes squareWave(int cycle, int cycles, int amplitude)
{
    Bytes wave;
    for (int i = 0; i < cycle * cycles; ++i)
        wave.push_back(sampleValue(i % cycle < cycle / 2 ? amplitude : -amplitude));
    return wave;
}

Bytes sawWave(int cycle, int cycles, int amplitude)
{
    Bytes wave;
    for (int i = 0; i < cycle * cycles; ++i)
        wave.push_back(sampleValue(amplitude - 2 * amplitude * (i % cycle) / (cycle - 1)));
    return wave;
}

// Sums of harmonics: organ drawbars, `levels[h]` the amplitude of harmonic h + 1.
Bytes harmonicWave(int cycle, int cycles, const std::vector<int>& levels)
{
    Bytes wave;
    for (int i = 0; i < cycle * cycles; ++i) {
        int value = 0;
        for (std::size_t h = 0; h < levels.size(); ++h)
            value += sine(i * static_cast<int>(h + 1), cycle / 2, levels[h]);
        wave.push_back(sampleValue(value));
    }
    return wave;
}

// A falling envelope from 4096 to 0: each sample keeps `keep`/4096 of the last.
std::vector<int> decay(int length, int keep)
{
    std::vector<int> envelope;
    int level = 4096 << 8;
    for (int i = 0; i < length; ++i) {
        envelope.push_back(level >> 8);
        level = static_cast<int>(static_cast<long>(level) * keep / 4096);
    }
    return envelope;
}

// A snare: white noise (a 32-bit xorshift generator) under a fast decay.
Bytes noiseBurst(int length, int amplitude)
{
    Bytes wave;
    std::uint32_t state = 0x2545F491;
    const std::vector<int> envelope = decay(length, 4092);
    for (int i = 0; i < length; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const int noise = static_cast<int>(state % 511) - 255;  // -255 to 255
        wave.push_back(sampleValue(noise * amplitude / 255 * envelope[i] / 4096));
    }
    return wave;
}

// A kick drum: a sine whose period grows from `startCycle` samples as it
// decays, so its pitch falls.
Bytes kickDrum(int length, int startCycle, int amplitude)
{
    Bytes wave;
    const std::vector<int> envelope = decay(length, 4093);
    long phase = 0;  // in 1/256 samples of a 1024-step cycle
    for (int i = 0; i < length; ++i) {
        const long cycle = startCycle + i / 24;  // samples a cycle, growing
        wave.push_back(sampleValue(sine(static_cast<int>(phase >> 8), 512, amplitude) * envelope[i] / 4096));
        phase = (phase + (1024L << 8) / cycle) % (1024L << 8);
    }
    return wave;
}

// A struck sound: harmonics that die away, the higher ones faster.
Bytes struck(int cycle, int length, const std::vector<int>& levels, const std::vector<int>& keeps)
{
    Bytes wave;
    std::vector<std::vector<int>> envelopes;
    for (int keep : keeps)
        envelopes.push_back(decay(length, keep));
    for (int i = 0; i < length; ++i) {
        int value = 0;
        for (std::size_t h = 0; h < levels.size(); ++h)
            value += sine(i * static_cast<int>(h + 1), cycle / 2, levels[h]) * envelopes[h][i] / 4096;
        wave.push_back(sampleValue(value));
    }
    return wave;
}

// ===========================================================================
// Instruments. The two oscillator modes decide the module sample's loop:
// modes 0 and 0 make it loop over the whole wave, modes 2 and 0 make it play
// once (tunePorter's loop table of oscillator modes).

struct OscillatorModes {
    std::uint8_t first;
    std::uint8_t second;
};
constexpr OscillatorModes looping{0, 0};
constexpr OscillatorModes oneShot{2, 0};

struct Instrument {
    std::string name;     // at most 23 characters, so it stops before the volume byte
    std::uint8_t volume;  // 0 to 255; the module's default volume is ((v / 2) + 1) / 2
    OscillatorModes modes;
    Bytes wave;
};

// A module plays a sample at 8363 Hz on SoundSmith note C-3 (module note C-4),
// so a cycle of 32 samples sounds middle C there and one of 64 an octave lower.
std::vector<Instrument> demoInstruments()
{
    return {
        {"square lead", 150, looping, squareWave(32, 16, 48)},                 // 1
        {"sine pad", 255, looping, sineWave(32, 16, 110)},                      // 2
        {"saw bass", 230, looping, sawWave(64, 8, 100)},                        // 3
        {"kick drum", 255, oneShot, kickDrum(2400, 40, 120)},                   // 4
        {"noise snare", 200, oneShot, noiseBurst(3000, 110)},                   // 5
    };
}

std::vector<Instrument> chimesInstruments()
{
    return {
        {"Bell", 230, oneShot, struck(32, 12000, {70, 30, 25}, {4094, 4090, 4086})},  // 1
        {"Pluck.1", 200, oneShot, struck(64, 5000, {60, 30, 20, 10}, {4090, 4086, 4082, 4078})},  // 2
        {"Organ", 140, looping, harmonicWave(32, 8, {60, 30, 20})},              // 3
    };
}

// ===========================================================================
// Patterns as tracker text. Each line is one row: its number, then one cell
// per channel from channel 0 on, separated by "|"; channels not written are
// empty. A cell is "NNN I EPP":
//   NNN  a note such as C-3 or F#4 (SoundSmith note 12 x octave + semitone),
//        "^^^" to stop the note (note byte 128), "BRK" for a pattern break
//        (note byte 129), "..." for none (note byte 0);
//   I    the instrument number 1 to F in hexadecimal, "." for none (the
//        channel keeps the instrument it played last);
//   EPP  an effect nibble and its parameter in hexadecimal, "..." for none:
//        3PP sets the volume (00 to FF), FPP sets the speed to PP + 1.
// A row number followed by nothing is an empty row.

constexpr int rowsPerPattern = 64;
constexpr int channelsPerRow = 14;

// Demo song, channels: 0 lead, 1 and 2 pads, 3 bass, 4 drums.
// Chords A minor, F, C, G; the last pattern slows down and breaks off early.
constexpr const char* demoVerse = R"(
00 | E-4 1 ... | C-3 2 3A0 | E-3 2 3A0 | A-2 3 ... | C-3 4 ...
01
02
03
04 |           |           |           |           | C-3 5 ...
05
06 | D-4 . ... |           |           | A-2 . ...
07
08 | C-4 . ... |           |           | A-2 . ... | C-3 4 ...
09
10 |           |           |           |           | C-3 4 ...
11
12 | B-3 . ... |           |           | E-2 . ... | C-3 5 ...
13
14 | C-4 . 360 |
15
16 | C-4 . ... | C-3 . ... | F-3 . ... | F-2 . ... | C-3 4 ...
17
18
19
20 |           |           |           |           | C-3 5 ...
21
22 | A-3 . ... |           |           | F-2 . ...
23
24 | A-3 . ... |           |           | F-2 . ... | C-3 4 ...
25
26 |           |           |           |           | C-3 4 ...
27
28 |           |           |           | C-3 . ... | C-3 5 ...
29
30 | ^^^ . ... |
31
32 | G-3 . ... | E-3 . ... | G-3 . ... | C-3 . ... | C-3 4 ...
33
34
35
36 | C-4 . ... |           |           |           | C-3 5 ...
37
38 |           |           |           | C-3 . ...
39
40 | E-4 . ... |           |           | C-3 . ... | C-3 4 ...
41
42 |           |           |           |           | C-3 4 ...
43
44 | G-4 . ... |           |           | G-2 . ... | C-3 5 ...
45
46
47
48 | F-4 . ... | D-3 . ... | G-3 . ... | G-2 . ... | C-3 4 ...
49
50
51
52 | E-4 . ... |           |           |           | C-3 5 ...
53
54 | D-4 . ... |           |           | G-2 . ...
55
56 | B-3 . ... |           |           | G-2 . ... | C-3 4 ...
57
58 |           |           |           |           | C-3 4 ...
59
60 | D-4 . ... |           |           | D-3 . ... | C-3 5 ...
61
62 | ^^^ . ... |           |           |           | C-3 5 360
63
)";

constexpr const char* demoChorus = R"(
00 | A-4 . 3FF | C-3 2 3C0 | E-3 2 3C0 | A-2 . ... | C-3 4 ...
01
02
03
04 | G-4 . ... |           |           |           | C-3 5 ...
05
06 | E-4 . ... |           |           | A-2 . ...
07
08 | E-4 . ... |           |           | A-2 . ... | C-3 4 ...
09
10 |           |           |           |           | C-3 4 ...
11
12 | D-4 . ... |           |           | E-2 . ... | C-3 5 ...
13
14 | E-4 . ... |           |           |           | C-3 5 360
15
16 | F-4 . ... | C-3 . ... | F-3 . ... | F-2 . ... | C-3 4 ...
17
18
19
20 | E-4 . ... |           |           |           | C-3 5 ...
21
22 | C-4 . ... |           |           | F-2 . ...
23
24 | A-3 . ... |           |           | F-2 . ... | C-3 4 ...
25
26 |           |           |           |           | C-3 4 ...
27
28 | C-4 . ... |           |           | C-3 . ... | C-3 5 ...
29
30 |           |           |           |           | C-3 5 360
31
32 | E-4 . ... | E-3 . ... | G-3 . ... | C-3 . ... | C-3 4 ...
33
34
35
36 | G-4 . ... |           |           |           | C-3 5 ...
37
38 |           |           |           | C-3 . ...
39
40 | C-5 . ... |           |           | C-3 . ... | C-3 4 ...
41
42 |           |           |           |           | C-3 4 ...
43
44 | B-4 . ... |           |           | G-2 . ... | C-3 5 ...
45
46 | G-4 . ... |           |           |           | C-3 5 360
47
48 | B-4 . ... | D-3 . ... | G-3 . ... | G-2 . ... | C-3 4 ...
49
50
51
52 | A-4 . ... |           |           |           | C-3 5 ...
53
54 | G-4 . ... |           |           | G-2 . ...
55
56 | D-4 . ... |           |           | G-2 . ... | C-3 4 ...
57
58 |           |           |           |           | C-3 4 ...
59
60 | ^^^ . ... |           |           | D-3 . ... | C-3 5 ...
61
62 |           |           |           |           | C-3 5 ...
63 |           |           |           |           | C-3 5 360
)";

// Chords A minor, F, E, A minor. Speed 8 from row 24, 10 from row 32, and the
// final chord is cut off by the pattern break on row 56.
constexpr const char* demoEnding = R"(
00 | C-4 . ... | C-3 2 3A0 | E-3 2 3A0 | A-2 . ... | C-3 4 ...
01
02
03
04 | B-3 . ... |           |           |           | C-3 5 ...
05
06 |           |           |           | A-2 . ...
07
08 | A-3 . ... |           |           | A-2 . ... | C-3 4 ...
09
10 |           |           |           |           | C-3 4 ...
11
12 | E-3 . ... |           |           | E-2 . ... | C-3 5 ...
13
14
15
16 | F-3 . ... | C-3 . ... | F-3 . ... | F-2 . ... | C-3 4 ...
17
18
19
20 | A-3 . ... |           |           |           | C-3 5 ...
21
22 |           |           |           | F-2 . ...
23
24 | C-4 . ... |           |           | F-2 . ... | C-3 4 F07
25
26
27
28 | B-3 . ... |           |           | C-3 . ... | C-3 5 ...
29
30
31
32 | G#3 . ... | G#2 . ... | E-3 . ... | E-2 . ... | C-3 4 F09
33
34
35
36 | B-3 . ... |           |           |           | C-3 5 ...
37
38
39
40 | E-4 . ... |           |           | B-2 . ... | C-3 4 ...
41
42
43
44 | D-4 . ... |           |           | G#2 . ... | C-3 5 ...
45
46
47
48 | A-3 . 3FF | C-3 . 3FF | E-3 . 3FF | A-2 . ... | C-3 4 ...
49
50
51
52
53
54
55
56 | BRK . ... | ^^^ . ... | ^^^ . ... | ^^^ . ...
57
58
59
60
61
62
63
)";

// Chimes song, channels: 0 bell, 1 pluck, 2 and 3 organ. A C major pentatonic
// tune over C, A minor and G.
constexpr const char* chimesCall = R"(
00 | C-4 1 ... | C-3 2 ... | C-2 3 3C0 | G-2 3 3C0
01
02
03
04 |           | E-3 . ... |
05
06
07
08 | E-4 . ... | G-3 . ... |
09
10
11
12 |           | E-3 . ... |
13
14
15
16 | G-4 . ... | C-3 . ... |
17
18
19
20 |           | E-3 . ... |
21
22 | A-4 . 380 |
23
24 | G-4 . ... | G-3 . ... |
25
26
27
28 |           | E-3 . ... |
29
30
31
32 | A-4 . ... | A-2 . ... | A-1 . ... | E-2 . ...
33
34
35
36 |           | C-3 . ... |
37
38
39
40 | G-4 . ... | E-3 . ... |
41
42
43
44 |           | C-3 . ... |
45
46
47
48 | E-4 . ... | G-2 . ... | G-1 . ... | D-2 . ...
49
50
51
52 |           | B-2 . ... |
53
54
55
56 | D-4 . ... | D-3 . ... |
57
58
59
60 |           | B-2 . ... |
61
62
63
)";

constexpr const char* chimesAnswer = R"(
00 | D-4 . ... | C-3 . ... | C-2 . ... | G-2 . ...
01
02
03
04 |           | E-3 . ... |
05
06
07
08 | C-4 . ... | G-3 . ... |
09
10
11
12 |           | E-3 . ... |
13
14
15
16 | A-3 . ... | A-2 . ... | A-1 . ... | E-2 . ...
17
18
19
20 |           | C-3 . ... |
21
22
23
24 | C-4 . ... | E-3 . ... |
25
26
27
28 |           | C-3 . ... |
29
30
31
32 | D-4 . ... | G-2 . ... | G-1 . ... | D-2 . ...
33
34
35
36 |           | B-2 . ... |
37
38 | E-4 . 380 |
39
40 | D-4 . ... | D-3 . ... |
41
42
43
44 |           | B-2 . ... |
45
46
47
48 | C-4 . ... | C-3 . ... | C-2 . ... | G-2 . ...
49
50
51
52 |           | E-3 . ... |
53
54
55
56 |           | G-3 . ... | ^^^ . ... | ^^^ . ...
57
58
59
60 |           | C-4 . ... |
61
62
63
)";

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    fail(std::string("not a hexadecimal digit: ") + c);
}

std::string trimmed(std::string_view text)
{
    const auto begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos)
        return {};
    const auto end = text.find_last_not_of(' ');
    return std::string(text.substr(begin, end - begin + 1));
}

// "C-3" is note 36, "F#4" note 54: 12 x octave + semitone.
std::uint8_t noteNumber(const std::string& name)
{
    if (name == "...")
        return 0;
    if (name == "^^^")
        return 128;
    if (name == "BRK")
        return 129;
    static constexpr std::array<std::string_view, 12> semitones = {
        "C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    const auto found = std::find(semitones.begin(), semitones.end(), name.substr(0, 2));
    if (name.size() != 3 || found == semitones.end() || name[2] < '0' || name[2] > '9')
        fail("not a note: " + name);
    const int number = 12 * (name[2] - '0') + static_cast<int>(found - semitones.begin());
    if (number == 0)
        fail("C-0 is note 0, which means no note");
    return static_cast<std::uint8_t>(number);
}

// Lays the cell written as `text` into the song; an empty text is an empty cell.
void addCell(SongBuilder& song, int pattern, int row, int channel, const std::string& text)
{
    if (text.empty())
        return;
    if (text.size() != 9 || text[3] != ' ' || text[5] != ' ')
        fail("a cell is \"NNN I EPP\": " + text);
    const std::uint8_t note = noteNumber(text.substr(0, 3));
    const int instrument = text[4] == '.' ? 0 : hexDigit(text[4]);
    int effect = 0;
    int parameter = 0;
    if (text.substr(6) != "...") {
        effect = hexDigit(text[6]);
        parameter = 16 * hexDigit(text[7]) + hexDigit(text[8]);
    }
    song.cell(pattern, row, channel, note, static_cast<std::uint8_t>(instrument), static_cast<std::uint8_t>(effect),
              static_cast<std::uint8_t>(parameter));
}

// Lays the 64 rows written as `text` into pattern `pattern` of the song.
void addPattern(SongBuilder& song, int pattern, std::string_view text)
{
    std::istringstream lines{std::string(text)};
    std::string line;
    int row = 0;
    while (std::getline(lines, line)) {
        if (trimmed(line).empty())
            continue;
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '|');)
            fields.push_back(trimmed(field));
        if (row >= rowsPerPattern || fields[0] != (row < 10 ? "0" : "") + std::to_string(row))
            fail("row " + std::to_string(row) + " expected, found: " + line);
        if (fields.size() - 1 > channelsPerRow)
            fail("more than 14 channels: " + line);
        for (std::size_t c = 1; c < fields.size(); ++c)
            addCell(song, pattern, row, static_cast<int>(c - 1), fields[c]);
        ++row;
    }
    if (row != rowsPerPattern)
        fail("a pattern has 64 rows, found " + std::to_string(row));
}

// ===========================================================================
// The files, laid out by the fixture builder.

struct Song {
    std::uint8_t speedLessOne;
    std::vector<Instrument> instruments;
    std::vector<std::string_view> patterns;  // tracker text, pattern 0 first
    std::vector<std::uint8_t> orders;
    std::array<std::uint16_t, channelsPerRow> stereo;  // 0: left, otherwise right; all 0: no table
};

// The SoundSmith song file. An instrument record holds the name's length
// byte, the name and, at byte 24, the volume, so a name has 1 to 23 characters.
Bytes songFile(const Song& song)
{
    if (song.instruments.size() > 15 || song.orders.size() > 127)
        fail("too many instruments or orders");
    SongBuilder builder;
    builder.patterns(static_cast<int>(song.patterns.size()))
        .orders(song.orders)
        .speedLessOne(song.speedLessOne)
        .stereo(song.stereo);
    for (const Instrument& instrument : song.instruments) {
        if (instrument.name.empty() || instrument.name.size() > 23)
            fail("an instrument name has 1 to 23 characters: " + instrument.name);
        builder.instrument(instrument.name, instrument.volume);
    }
    for (std::size_t p = 0; p < song.patterns.size(); ++p)
        addPattern(builder, static_cast<int>(p), song.patterns[p]);
    return builder.bytes();
}

// The instrument's wave record (its size code 0: the wave is at most 65536
// bytes) with the wave starting at `page` of the sound chip's wave memory.
fixture::Wave waveAt(const Instrument& instrument, std::uint8_t page)
{
    return {.startPage = page,
            .sizeCode = 0,
            .firstMode = instrument.modes.first,
            .secondMode = instrument.modes.second,
            .samples = instrument.wave};
}

// The DOC bank. Each wave starts on a page of 256 bytes of its own and is
// followed by at least one zero byte, which ends it.
Bytes docBank(const std::vector<Instrument>& instruments)
{
    constexpr std::size_t pageSize = 256;
    std::vector<fixture::Wave> waves;
    std::size_t page = 0;
    for (const Instrument& instrument : instruments) {
        if (pageSize * page + instrument.wave.size() + 1 > 65536)
            fail("the waves do not fit the 64 KB wave memory");
        waves.push_back(waveAt(instrument, static_cast<std::uint8_t>(page)));
        page += (instrument.wave.size() + 1 + pageSize - 1) / pageSize;  // the wave, its zero, to the next page
    }
    return fixture::docBank(waves);
}

// An ASIF instrument file: an "INST" chunk, then a "WAVE" chunk holding the
// wave with a closing zero byte, counted in its size, as the sound chip needs
// one to end a wave. Odd-sized data is made even, so that no pad byte comes
// between the chunks (which tunePorter, like SoundSmith, would not skip).
Bytes asifFile(const Instrument& instrument)
{
    Bytes closed = instrument.wave;
    closed.push_back(0);
    return fixture::form({fixture::evenChunk("INST", fixture::instChunkData(instrument.name, waveAt(instrument, 0))),
                          fixture::evenChunk("WAVE", fixture::waveChunkData(instrument.name, closed))});
}

// ===========================================================================

void writeFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    fixture::writeFile(path.string(), bytes);
}

Song demoSong()
{
    return {
        5,  // speed 6
        demoInstruments(),
        {demoVerse, demoChorus, demoEnding},
        {0, 1, 0, 2},
        {0, 1, 0, 0, 1},  // lead left, pads apart, bass left, drums right
    };
}

Song chimesSong()
{
    return {
        4,  // speed 5
        chimesInstruments(),
        {chimesCall, chimesAnswer},
        {0, 1},
        {},  // no stereo table: even channels play left, odd ones right
    };
}

void makeExamples(const std::filesystem::path& directory)
{
    const Song demo = demoSong();
    writeFile(directory / "demo" / "demo.ss", songFile(demo));
    writeFile(directory / "demo" / "demo.D", docBank(demo.instruments));

    const Song chimes = chimesSong();
    writeFile(directory / "chimes" / "chimes.ss", songFile(chimes));
    for (const Instrument& instrument : chimes.instruments)
        writeFile(directory / "chimes" / instrument.name, asifFile(instrument));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_examples DIRECTORY\n");
        return 1;
    }
    try {
        makeExamples(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_examples: %s\n", e.what());
        return 1;
    }
    return 0;
}
