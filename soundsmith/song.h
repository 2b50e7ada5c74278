// The SoundSmith song in memory, the layouts of the files it is read from
// (song file, DOC bank, ASIF instrument), and the readers' entry points.
//
// All values in SoundSmith songs and DOC banks are little-endian; the chunk
// sizes of ASIF (IFF) files are big-endian.
#pragma once

#include "common/bytes.h"
#include "files/run_record.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

constexpr int songInstrumentSlots = 15;
constexpr int songChannels = 14;
constexpr int patternRows = 64;
constexpr int patternCells = patternRows * songChannels;  // 896 cells a pattern

// Note bytes of the note plane that are not notes.
constexpr std::uint8_t noteNone = 0;
constexpr std::uint8_t noteStop = 128;
constexpr std::uint8_t notePatternBreak = 129;
// Effects in the low nibble of the instrument and effect byte.
constexpr std::uint8_t effectSetVolume = 3;
constexpr std::uint8_t effectSetSpeed = 15;

// ---------------------------------------------------------------------------
// One instrument's wave as two oscillator settings of the Apple IIgs sound
// chip. DOC banks and ASIF files hold the same 12 bytes.
struct WaveRecord {
    std::uint8_t unread0;
    std::uint8_t startPage;             // DOC bank: the wave starts at byte 256 x this
    std::uint8_t sizeCode;              // bits 0-2: greatest length 2^(16 + bits) bytes
    std::uint8_t firstOscillatorMode;
    std::uint8_t unread4[5];
    std::uint8_t secondOscillatorMode;
    std::uint8_t unread10[2];

    std::size_t greatestLength() const { return std::size_t{1} << (16 + (sizeCode & 7)); }
};
static_assert(sizeof(WaveRecord) == 12);

// ---------------------------------------------------------------------------
// Song file: a 600-byte header, three pattern planes of `planeLength` bytes
// each (notes; instrument and effect; parameters), and right after them a
// 30-byte stereo table. Real files may run on past the table.

// One instrument record of the song header, 30 bytes.
struct InstrumentRecord {
    std::uint8_t nameLength;    // 0: this slot and all later slots are empty
    std::uint8_t nameText[29];  // the name; a name may run over the volume byte
    static constexpr int volumeInText = 23;  // record byte 24: volume 0-255

    std::uint8_t volume() const { return nameText[volumeInText]; }
    // The instrument's name: the first min(nameLength, 29) bytes of the text,
    // ended early by a zero byte. The same name names its ASIF file and its
    // sample in the module.
    std::string name() const;
};
static_assert(sizeof(InstrumentRecord) == 30);

struct SongHeader {
    std::uint8_t unread0[4];
    std::uint8_t signature[2];  // "OK"
    Le16 planeLength;           // bytes in each of the three planes
    std::uint8_t speedLessOne;  // initial speed less one
    std::uint8_t unread9[11];
    InstrumentRecord instruments[songInstrumentSlots];
    std::uint8_t orderCountByte;  // bits 0-6 the order count; bit 7 ignored
    std::uint8_t unread471;
    std::uint8_t orderList[128];  // pattern numbers, orderCount of them used
};
static_assert(sizeof(SongHeader) == 600);

constexpr std::size_t stereoTableSize = 30;  // 15 words; word c != 0: channel c plays right

// The most of a song file that is ever read: the header, three planes of the
// greatest length and the stereo table after them.
constexpr std::size_t songFileLimit = sizeof(SongHeader) + 3 * std::size_t{0xFFFF} + stereoTableSize;

// ---------------------------------------------------------------------------
// DOC bank: an image of the sound chip's 64 KB wave memory and an instrument table.
namespace docBank {
constexpr std::size_t countOffset = 0;         // Le16: instrument count, at most 15
constexpr std::size_t waveMemoryOffset = 2;    // page q at 2 + 256 q
constexpr std::size_t waveMemorySize = 65536;
constexpr std::size_t pageSize = 256;
constexpr std::size_t entriesOffset = waveMemoryOffset + waveMemorySize;  // 65538
constexpr std::size_t entrySize = 92;
constexpr std::size_t waveRecordInEntry = 32;  // the entry's WaveRecord
constexpr int maxInstruments = 15;
}  // namespace docBank

// ---------------------------------------------------------------------------
// ASIF instrument file: an IFF "FORM" of type "ASIF" holding chunks.
struct IffFormHeader {
    char id[4];        // "FORM"
    Be32 size;         // not read
    char formType[4];  // "ASIF"
};
static_assert(sizeof(IffFormHeader) == 12);

struct IffChunkHeader {
    char id[4];
    Be32 size;  // data bytes that follow; no pad byte after odd sizes
};
static_assert(sizeof(IffChunkHeader) == 8);

namespace asif {
// Offsets in the chunk data after the name, whose length byte comes first
// (P = 1 + data[0]).
constexpr std::size_t instFirstWaveListCount = 32;   // must be 1
constexpr std::size_t instSecondWaveListCount = 33;  // must be 1
constexpr std::size_t instWaveRecord = 34;           // 12 bytes
constexpr std::size_t waveSize = 0;                  // Le16: wave bytes W
constexpr std::size_t waveSampleCount = 2;           // low byte must be 1
constexpr std::size_t waveBytes = 16;
}  // namespace asif

// ---------------------------------------------------------------------------
// A song in memory, a value the readers return. Every block is owned here;
// "none" is an empty optional, so a record that was never set stays
// distinguishable from an empty one.
struct Song {
    std::optional<SongHeader> header;
    std::vector<std::uint8_t> notePlane;
    std::vector<std::uint8_t> instrumentEffectPlane;
    std::vector<std::uint8_t> parameterPlane;
    std::optional<std::array<std::uint8_t, stereoTableSize>> stereoTable;
    std::array<std::optional<WaveRecord>, songInstrumentSlots> waveRecord;
    std::array<std::optional<std::vector<std::uint8_t>>, songInstrumentSlots> waveData;
    std::array<std::size_t, songInstrumentSlots> waveLength{};
    std::optional<ReadFile> songFile;
    std::vector<ReadFile> instrumentFiles;  // the bank, or each ASIF file read
    int instrumentCount = 0;
    int patternCount = 0;
    int orderCount = 0;

    // Stereo word c (0: left, otherwise right).
    std::uint16_t stereoWord(int c) const { return readLe16(stereoTable->data() + 2 * c); }
};

class Folder;
class Report;
struct FolderFile;

// What the readers of a song are handed: where their messages go, and the run
// that records every file they read a song or an instrument from (none
// outside a run of the command line).
struct Reading {
    const Report& report;
    RunRecord* run = nullptr;
    // Instead of the run: where the files read are listed, in the order they
    // were read, for a song read ahead of those before it in the run.
    std::vector<ReadFile>* filesRead = nullptr;

    void noteFileRead(const ReadFile& file) const
    {
        if (filesRead != nullptr)
            filesRead->push_back(file);
        else if (run != nullptr)
            run->noteFileRead(file);
    }
};

// loadDocFile's result when none of the bank names leads to a bank.
constexpr int noDocBank = -2;

// The length of each instrument's wave: up to its first zero byte, at most
// its greatest length.
void measureWaves(Song& song);

// Each reader takes its files from the song's folder, naming them by their
// names in it; the forms that take a path read from the path's directory.
// The song, or none after the failure's message.
std::optional<Song> loadSoundSmithFile(const Folder& folder, const std::string& name, const Reading& reading);
std::optional<Song> loadSoundSmithFile(const std::string& path, const Reading& reading);
// The same, from the song file `file` as already read from `folder`.
std::optional<Song> loadSoundSmithFile(const Folder& folder, const std::string& name, const FolderFile& file,
                                       const Reading& reading);

// Whether `start`, the first bytes of a file, is a SoundSmith song's header:
// such a file is always a song, never a disk image or an archive.
bool isSoundSmithSong(const std::vector<std::uint8_t>& start);

// The names of the instruments the song file starting with `start` names, in
// slot order up to the first empty slot: without a bank, the names of its
// ASIF files.
std::vector<std::string> instrumentNames(const std::vector<std::uint8_t>& start);

// The ProDOS type of a "SoundSmith document": $D5 (MUS), aux type $0007.
inline constexpr std::uint16_t songFileType = 0xD5;
inline constexpr std::uint32_t songAuxType = 0x0007;

// Whether a file of a disk image or archive, with its ProDOS file type and
// aux type and its bytes (when they could be read), is a song: a
// "SoundSmith document" ($D5, $0007), or any file that starts as songs do.
bool isStoredSong(std::uint16_t fileType, std::uint32_t auxType, const std::vector<std::uint8_t>* bytes);
// The bytes of a stored file isStoredSong needs to see: "SONGOK".
inline constexpr std::size_t songStartLength = 6;

// The instrument readers fill in the song being loaded: its instrument count,
// wave records, waves and instrument files.
int loadDocFile(Song& song, const Folder& folder, const std::string& songName,
                const Reading& reading);  // 0 read, -1 failed, noDocBank
int loadDocFile(Song& song, const std::string& songPath, const Reading& reading);
int loadAsifInstrument(Song& song, const Folder& folder, const std::string& name, int k, const Reading& reading);
int loadAsifInstrument(Song& song, const std::string& songPath, const std::string& name, int k,
                       const Reading& reading);
