// Builds song files, DOC banks and ASIF instrument files byte by byte from
// readable parameters, so that each test states its input in a line or two.
// The layouts are written out here by offset, independently of the product's
// own record declarations, so that a wrong declaration is caught.
#pragma once

#include <sys/resource.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fixture {

using Bytes = std::vector<std::uint8_t>;

// A SoundSmith song. Defaults: speed 6, one pattern, one order (pattern 0),
// no instruments, no stereo information.
class SongBuilder {
public:
    SongBuilder& patterns(int count);               // plane length = 896 x count
    SongBuilder& planeLength(std::uint16_t length); // exact plane length
    SongBuilder& orders(std::vector<std::uint8_t> patternNumbers);
    SongBuilder& speedLessOne(std::uint8_t value);
    // Appends an instrument record: name (its length goes in the length byte)
    // and volume.
    SongBuilder& instrument(const std::string& name, std::uint8_t volume = 255);
    // One cell: note byte, instrument nibble, effect nibble, parameter.
    SongBuilder& cell(int pattern, int row, int channel, std::uint8_t note,
                      std::uint8_t instrument = 0, std::uint8_t effect = 0, std::uint8_t parameter = 0);
    // Stereo words 0 to 13 (word 14 stays 0 unless set by `stereoWord`).
    SongBuilder& stereo(const std::array<std::uint16_t, 14>& words);
    SongBuilder& stereoWord(int index, std::uint16_t word);
    // Overwrites header byte `offset` after everything else is laid out.
    SongBuilder& headerByte(std::size_t offset, std::uint8_t value);

    Bytes bytes() const;

private:
    int patternCount_ = 1;
    int planeLength_ = -1;
    std::vector<std::uint8_t> orders_{0};
    std::uint8_t speedLessOne_ = 5;
    std::vector<std::pair<std::string, std::uint8_t>> instruments_;
    std::vector<std::pair<std::size_t, std::array<std::uint8_t, 3>>> cellBytes_;
    std::array<std::uint16_t, 15> stereo_{};
    std::vector<std::pair<std::size_t, std::uint8_t>> headerPatches_;
};

// The 12 bytes of a WaveRecord.
struct Wave {
    std::uint8_t startPage = 0;
    std::uint8_t sizeCode = 0;
    std::uint8_t firstMode = 0;
    std::uint8_t secondMode = 0;
    Bytes samples;  // placed at startPage in a DOC bank; the WAVE data in ASIF

    Bytes waveRecord() const;
};

// A DOC bank holding `waves` (their samples written at their start pages).
Bytes docBank(const std::vector<Wave>& waves);

// IFF pieces for ASIF files.
Bytes chunk(const std::string& id, const Bytes& data);
Bytes chunkWithSizeBytes(const std::string& id, const std::array<std::uint8_t, 4>& size, const Bytes& data);
// A chunk whose data, when of odd size, gets one zero byte more, counted in
// its size, so that the chunk after it starts on an even offset with no pad
// byte between them.
Bytes evenChunk(const std::string& id, Bytes data);
Bytes instChunkData(const std::string& name, const Wave& wave, std::uint8_t firstWaveLists = 1,
                    std::uint8_t secondWaveLists = 1);
Bytes waveChunkData(const std::string& name, const Bytes& samples, std::uint16_t sampleCount = 1);
Bytes form(const std::vector<Bytes>& chunks);  // "FORM", size, "ASIF", chunks
Bytes asifFile(const std::string& name, const Wave& wave);  // INST then WAVE

Bytes concat(const std::vector<Bytes>& parts);

// `count` bytes of `bytes` from offset `from` on.
Bytes slice(const Bytes& bytes, std::size_t from, std::size_t count);

// The characters of `s` followed by zeros up to `size` bytes: a fixed-size
// text field.
Bytes text(const std::string& s, std::size_t size);

// A fresh directory under the system's temporary directory, removed with its
// contents at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Makes `directory` the current directory until the end of the scope, for
// tests of relative paths.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& directory);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

// Limits the size of every file this process writes to `bytes` until the
// end of the scope, with the signal that would end it at the limit ignored:
// a write past the limit then fails part way, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

// Root reads every file whatever its mode bits, so tests of unreadable files
// skip themselves under root.
bool runningAsRoot();

// A module left by an earlier run, as far as anything but a player looks at
// it: `size` bytes with the module signature "SCRM" at offset 44.
Bytes earlierModule(std::size_t size = 64);

void writeFile(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);
bool exists(const std::string& path);

}  // namespace fixture
