// Writes the module of one song: builds it, titles it, lays the whole file out
// in memory on 16-byte boundaries and writes it in one checked pass, so that
// no half-written module is ever left behind.
#include "cli/disk_names.h"
#include "cli/paths.h"
#include "s3m/module.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t titleCharacters = sizeof(ModuleHeader::title) - 1;  // 27
constexpr std::size_t longestTitleExtension = 4;                          // counting the dot
constexpr std::string_view moduleExtension = ".s3m";
constexpr std::size_t paragraph = 16;  // pointers count 16-byte paragraphs

// ---------------------------------------------------------------------------
// File layout.

template <typename T>
void appendRecord(std::vector<std::uint8_t>& image, const T& record)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
    image.insert(image.end(), bytes, bytes + sizeof record);
}

void appendLe16(std::vector<std::uint8_t>& image, std::size_t value)
{
    std::uint8_t bytes[2];
    writeLe16(bytes, static_cast<std::uint16_t>(value));
    image.insert(image.end(), bytes, bytes + 2);
}

void fillTo(std::vector<std::uint8_t>& image, std::size_t size)
{
    image.resize(size, fillByte);
}

std::size_t patternLength(int p)
{
    return readLe16((*module.patterns)[p]->data());
}

// Paragraph s of the sample, stored as bits 16-23, then 0-7, then 8-15.
void setSamplePosition(InstrumentHeader& h, std::size_t offset)
{
    const std::size_t s = offset / paragraph;
    h.samplePosition[0] = static_cast<std::uint8_t>(s >> 16);
    h.samplePosition[1] = static_cast<std::uint8_t>(s);
    h.samplePosition[2] = static_cast<std::uint8_t>(s >> 8);
}

// Where each block of the file starts.
struct Layout {
    std::size_t firstInstrument = 0;
    std::vector<std::size_t> patternOffsets;
    std::vector<std::size_t> sampleOffsets;
    std::size_t size = 0;
};

Layout planLayout()
{
    Layout layout;
    const std::size_t slots = static_cast<std::size_t>(module.instrumentSlotCount);
    const std::size_t pointers = 2 * (slots + static_cast<std::size_t>(module.patternCount));
    layout.firstInstrument =
        roundUp16(sizeof(ModuleHeader) + static_cast<std::size_t>(module.orderListLength) + pointers);
    std::size_t offset = layout.firstInstrument + sizeof(InstrumentHeader) * slots;
    for (int p = 0; p < module.patternCount; ++p) {
        layout.patternOffsets.push_back(offset);
        offset += roundUp16(patternLength(p));
    }
    for (int k = 0; k < song.instrumentCount; ++k) {
        layout.sampleOffsets.push_back(offset);
        offset += roundUp16(song.waveLength[k]);
    }
    layout.size = offset;
    return layout;
}

}  // namespace

std::vector<std::uint8_t> layOutScreamTrackerFile()
{
    const Layout layout = planLayout();
    std::vector<std::uint8_t> image;
    image.reserve(layout.size);

    appendRecord(image, *module.header);
    image.insert(image.end(), module.orderList->begin(), module.orderList->end());
    for (int j = 0; j < module.instrumentSlotCount; ++j)
        appendLe16(image, (layout.firstInstrument + sizeof(InstrumentHeader) * j) / paragraph);
    for (const std::size_t offset : layout.patternOffsets)
        appendLe16(image, offset / paragraph);
    fillTo(image, layout.firstInstrument);

    for (int j = 0; j < module.instrumentSlotCount; ++j) {
        InstrumentHeader& h = (*module.instrumentHeaders)[j];
        if (j < song.instrumentCount)
            setSamplePosition(h, layout.sampleOffsets[j]);
        appendRecord(image, h);
    }
    for (int p = 0; p < module.patternCount; ++p) {
        const std::vector<std::uint8_t>& block = *(*module.patterns)[p];
        image.insert(image.end(), block.begin(), block.begin() + static_cast<long>(patternLength(p)));
        fillTo(image, roundUp16(image.size()));
    }
    for (int k = 0; k < song.instrumentCount; ++k) {
        const std::vector<std::uint8_t>& wave = *song.waveData[k];
        image.insert(image.end(), wave.begin(), wave.begin() + static_cast<long>(song.waveLength[k]));
        fillTo(image, roundUp16(image.size()));
    }
    return image;
}

// ---------------------------------------------------------------------------
// Title and output name.

// A ProDOS type suffix ("#d50007") kept by the extraction tools is no part
// of the title or of the module's name.
std::string defaultTitle(const std::string& songPath)
{
    const std::string songName = withoutTypeSuffix(songPath);
    const std::string_view path = songName;
    const std::size_t namePart = fileNamePart(path);
    std::size_t end = path.size();
    if (const auto dot = fileExtension(path); dot && path.size() - *dot <= longestTitleExtension)
        end = *dot;
    return std::string(path.substr(namePart, std::min(end - namePart, titleCharacters)));
}

std::string defaultOutputName(const std::string& songPath)
{
    const std::string songName = withoutTypeSuffix(songPath);
    const std::size_t end = fileExtension(songName).value_or(songName.size());
    return songName.substr(0, end).append(moduleExtension);
}

std::string wholeNameOutputName(const std::string& songPath)
{
    return withoutTypeSuffix(songPath).append(moduleExtension);
}

namespace {

void putTitle(std::string_view title)
{
    std::memset(module.header->title, 0, sizeof module.header->title);
    title.copy(module.header->title, titleCharacters);
}

// Whether `output` is the song file itself, under whatever spelling or link.
bool namesSongFile(const std::string& songPath, const std::string& output)
{
    struct stat songFile {};
    struct stat outputFile {};
    return stat(songPath.c_str(), &songFile) == 0 && stat(output.c_str(), &outputFile) == 0 &&
           songFile.st_dev == outputFile.st_dev && songFile.st_ino == outputFile.st_ino;
}

// The instrument file (the bank or an ASIF file) that `output` names, if the
// song was read from one under whatever spelling or link.
const ReadFile* namedInstrumentFile(const std::string& output)
{
    struct stat outputFile {};
    if (stat(output.c_str(), &outputFile) != 0)
        return nullptr;
    for (const ReadFile& read : song.instrumentFiles)
        if (read.device == static_cast<std::uint64_t>(outputFile.st_dev) &&
            read.inode == static_cast<std::uint64_t>(outputFile.st_ino))
            return &read;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Writing.

bool writeAll(int fd, const std::vector<std::uint8_t>& image)
{
    std::size_t done = 0;
    while (done < image.size()) {
        const ssize_t written = write(fd, image.data() + done, image.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

int cannotOpen()
{
    std::fprintf(stderr, "could not open output file for writing\n");
    return -1;
}

int cannotWrite(const std::string& output)
{
    std::fprintf(stderr, "could not write output file: %s\n", output.c_str());
    return -1;
}

// A device, a fifo or a link is written through, as a plain create would.
int writeDirectly(const std::string& output, const std::vector<std::uint8_t>& image)
{
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return cannotOpen();
    const bool written = writeAll(fd, image);
    if (close(fd) != 0 || !written)
        return cannotWrite(output);
    return 0;
}

mode_t newFileMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A regular file is written beside its final name and renamed into place
// once complete, so a failed write leaves any earlier file of that name as it
// was. The new file gets the permissions a plain create would give it: those
// of the file it replaces, or 0666 less the umask. The module is not flushed
// to the disk on its own: a flush per module made converting a collection
// several times slower than copying it, and the rename already keeps a failed
// or interrupted conversion from leaving a half-written module.
int writeReplacing(const std::string& output, const std::vector<std::uint8_t>& image, mode_t mode)
{
    const std::filesystem::path directory = std::filesystem::path(output).parent_path();
    std::string temporary = (directory / ".tuneporter-XXXXXX").string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return cannotOpen();
    const bool written = fchmod(fd, mode) == 0 && writeAll(fd, image);
    if (close(fd) != 0 || !written || std::rename(temporary.c_str(), output.c_str()) != 0) {
        unlink(temporary.c_str());
        return cannotWrite(output);
    }
    return 0;
}

int writeModuleFile(const std::string& output, const std::vector<std::uint8_t>& image)
{
    struct stat target {};
    if (lstat(output.c_str(), &target) != 0)
        return writeReplacing(output, image, newFileMode());
    if (!S_ISREG(target.st_mode))
        return writeDirectly(output, image);
    return writeReplacing(output, image, target.st_mode & 0777);
}

}  // namespace

int writeScreamTrackerFile(const std::string& songPath, const std::optional<std::string>& outputName,
                           const std::optional<std::string>& title)
{
    clearModule();
    if (makeScreamTrackerSong() != 0)
        return freeModule();

    try {
        putTitle(title ? *title : defaultTitle(songPath));
        const std::string output = outputName ? *outputName : defaultOutputName(songPath);
        if (namesSongFile(songPath, output)) {
            std::fprintf(stderr, "refusing to overwrite the SoundSmith file: %s\n", songPath.c_str());
            return freeModule();
        }
        if (const ReadFile* instrumentFile = namedInstrumentFile(output)) {
            std::fprintf(stderr, "refusing to overwrite the instrument file: %s\n", instrumentFile->path.c_str());
            return freeModule();
        }
        const std::vector<std::uint8_t> image = layOutScreamTrackerFile();
        const int result = writeModuleFile(output, image);
        freeModule();
        return result;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "out of memory in writeScreamTrackerFile!\n");
        return freeModule();
    }
}
