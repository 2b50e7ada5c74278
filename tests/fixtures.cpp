#include "tests/fixtures.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace fixture {

namespace {

void putLe16(Bytes& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void appendBe32(Bytes& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v >> 24));
    b.push_back(static_cast<std::uint8_t>(v >> 16));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

void appendText(Bytes& b, const std::string& s)
{
    b.insert(b.end(), s.begin(), s.end());
}

}  // namespace

SongBuilder& SongBuilder::patterns(int count)
{
    patternCount_ = count;
    planeLength_ = -1;
    return *this;
}

SongBuilder& SongBuilder::planeLength(std::uint16_t length)
{
    planeLength_ = length;
    return *this;
}

SongBuilder& SongBuilder::orders(std::vector<std::uint8_t> patternNumbers)
{
    orders_ = std::move(patternNumbers);
    return *this;
}

SongBuilder& SongBuilder::speedLessOne(std::uint8_t value)
{
    speedLessOne_ = value;
    return *this;
}

SongBuilder& SongBuilder::instrument(const std::string& name, std::uint8_t volume)
{
    instruments_.emplace_back(name, volume);
    return *this;
}

SongBuilder& SongBuilder::cell(int pattern, int row, int channel, std::uint8_t note,
                               std::uint8_t instrument, std::uint8_t effect, std::uint8_t parameter)
{
    const auto index = static_cast<std::size_t>(896 * pattern + 14 * row + channel);
    cellBytes_.push_back({index, {note, static_cast<std::uint8_t>((instrument << 4) | (effect & 0x0F)), parameter}});
    return *this;
}

SongBuilder& SongBuilder::stereo(const std::array<std::uint16_t, 14>& words)
{
    for (int c = 0; c < 14; ++c)
        stereo_[c] = words[c];
    return *this;
}

SongBuilder& SongBuilder::stereoWord(int index, std::uint16_t word)
{
    stereo_[index] = word;
    return *this;
}

SongBuilder& SongBuilder::headerByte(std::size_t offset, std::uint8_t value)
{
    headerPatches_.emplace_back(offset, value);
    return *this;
}

Bytes SongBuilder::bytes() const
{
    const std::size_t plane = planeLength_ >= 0 ? static_cast<std::size_t>(planeLength_)
                                                : static_cast<std::size_t>(896 * patternCount_);
    Bytes b(600 + 3 * plane + 30, 0);
    b[4] = 'O';
    b[5] = 'K';
    putLe16(b, 6, static_cast<std::uint16_t>(plane));
    b[8] = speedLessOne_;
    for (std::size_t k = 0; k < instruments_.size() && k < 15; ++k) {
        const std::size_t record = 20 + 30 * k;
        const auto& [name, volume] = instruments_[k];
        b[record] = static_cast<std::uint8_t>(name.size());
        for (std::size_t i = 0; i < name.size() && i < 29; ++i)
            b[record + 1 + i] = static_cast<std::uint8_t>(name[i]);
        b[record + 24] = volume;
    }
    b[470] = static_cast<std::uint8_t>(orders_.size());
    for (std::size_t i = 0; i < orders_.size() && i < 128; ++i)
        b[472 + i] = orders_[i];
    for (const auto& [index, bytes] : cellBytes_) {
        for (std::size_t planeNo = 0; planeNo < 3; ++planeNo)
            b.at(600 + planeNo * plane + index) = bytes[planeNo];
    }
    for (std::size_t c = 0; c < 15; ++c)
        putLe16(b, 600 + 3 * plane + 2 * c, stereo_[c]);
    for (const auto& [offset, value] : headerPatches_)
        b.at(offset) = value;
    return b;
}

Bytes Wave::waveRecord() const
{
    Bytes r(12, 0);
    r[1] = startPage;
    r[2] = sizeCode;
    r[3] = firstMode;
    r[9] = secondMode;
    return r;
}

Bytes docBank(const std::vector<Wave>& waves)
{
    Bytes b(2 + 65536 + 92 * waves.size(), 0);
    b[0] = static_cast<std::uint8_t>(waves.size());
    for (std::size_t k = 0; k < waves.size(); ++k) {
        const Wave& w = waves[k];
        for (std::size_t i = 0; i < w.samples.size() && 256u * w.startPage + i < 65536; ++i)
            b[2 + 256u * w.startPage + i] = w.samples[i];
        const Bytes record = w.waveRecord();
        std::copy(record.begin(), record.end(), b.begin() + static_cast<long>(65538 + 92 * k + 32));
    }
    return b;
}

Bytes chunk(const std::string& id, const Bytes& data)
{
    Bytes b;
    appendText(b, id);
    appendBe32(b, static_cast<std::uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes chunkWithSizeBytes(const std::string& id, const std::array<std::uint8_t, 4>& size, const Bytes& data)
{
    Bytes b;
    appendText(b, id);
    b.insert(b.end(), size.begin(), size.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes evenChunk(const std::string& id, Bytes data)
{
    if (data.size() % 2 != 0)
        data.push_back(0);
    return chunk(id, data);
}

Bytes instChunkData(const std::string& name, const Wave& wave, std::uint8_t firstWaveLists,
                    std::uint8_t secondWaveLists)
{
    Bytes b;
    b.push_back(static_cast<std::uint8_t>(name.size()));
    appendText(b, name);
    const std::size_t p = b.size();
    b.resize(p + 46, 0);
    b[p + 32] = firstWaveLists;
    b[p + 33] = secondWaveLists;
    const Bytes record = wave.waveRecord();
    std::copy(record.begin(), record.end(), b.begin() + static_cast<long>(p + 34));
    return b;
}

Bytes waveChunkData(const std::string& name, const Bytes& samples, std::uint16_t sampleCount)
{
    Bytes b;
    b.push_back(static_cast<std::uint8_t>(name.size()));
    appendText(b, name);
    const std::size_t p = b.size();
    b.resize(p + 16, 0);
    putLe16(b, p, static_cast<std::uint16_t>(samples.size()));
    putLe16(b, p + 2, sampleCount);
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

Bytes form(const std::vector<Bytes>& chunks)
{
    const Bytes body = concat(chunks);
    Bytes b;
    appendText(b, "FORM");
    appendBe32(b, static_cast<std::uint32_t>(4 + body.size()));
    appendText(b, "ASIF");
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes asifFile(const std::string& name, const Wave& wave)
{
    return form({chunk("INST", instChunkData(name, wave)), chunk("WAVE", waveChunkData(name, wave.samples))});
}

Bytes concat(const std::vector<Bytes>& parts)
{
    Bytes b;
    for (const Bytes& part : parts)
        b.insert(b.end(), part.begin(), part.end());
    return b;
}

Bytes slice(const Bytes& bytes, std::size_t from, std::size_t count)
{
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + count));
}

Bytes text(const std::string& s, std::size_t size)
{
    Bytes b(s.begin(), s.end());
    b.resize(size, 0);
    return b;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tuneporter-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary directory");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

WorkingDirectory::WorkingDirectory(const std::filesystem::path& directory)
    : previous_(std::filesystem::current_path())
{
    std::filesystem::current_path(directory);
}

WorkingDirectory::~WorkingDirectory()
{
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limited = previous_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
}

FileSizeLimit::~FileSizeLimit()
{
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
}

bool runningAsRoot()
{
    return geteuid() == 0;
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write fixture " + path);
}

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path)
{
    return std::filesystem::exists(path);
}

Bytes earlierModule(std::size_t size)
{
    Bytes bytes(size, 1);
    const std::string signature = "SCRM";
    std::copy(signature.begin(), signature.end(), bytes.begin() + 44);
    return bytes;
}

}  // namespace fixture

// Under AddressSanitizer an allocation above 1 GiB ends the test run instead
// of being granted lazily: no file of the tests justifies one, so a reader
// that trusts a lying size in a file shows up as a failure.
extern "C" const char* __asan_default_options()
{
    return "max_allocation_size_mb=1024";
}
