// Writes the module of one song: builds it, titles it, lays the whole file out
// in memory and writes it in one checked pass, never over a file the song was
// read from.
#include "common/report.h"
#include "files/file_identity.h"
#include "files/output_file.h"
#include "s3m/module.h"
#include "soundsmith/song.h"

#include <cstring>
#include <new>

namespace {

constexpr std::size_t titleCharacters = sizeof(ModuleHeader::title) - 1;  // 27

void putTitle(std::string_view title)
{
    std::memset(module.header->title, 0, sizeof module.header->title);
    title.copy(module.header->title, titleCharacters);
}

bool sameFile(const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b)
{
    return a && b && *a == *b;
}

// The instrument file (the bank or an ASIF file) the song was read from that
// `output` leads to, under whatever spelling or link; none when it is none.
const ReadFile* namedInstrumentFile(const std::optional<FileIdentity>& output)
{
    for (const ReadFile& read : song.instrumentFiles)
        if (sameFile(read.identity, output))
            return &read;
    return nullptr;
}

// Refuses an output that is the song file or one of its instrument files.
int refuseInputs(const std::string& songPath, const std::string& output)
{
    const std::optional<FileIdentity> target = identityOf(output);
    if (song.songFile && sameFile(song.songFile->identity, target))
        return fail("refusing to overwrite the SoundSmith file: %s\n", songPath.c_str());
    if (const ReadFile* instrumentFile = namedInstrumentFile(target))
        return fail("refusing to overwrite the instrument file: %s\n", instrumentFile->path.c_str());
    return 0;
}

}  // namespace

int writeScreamTrackerFile(const std::string& songPath, const std::string& output, const std::string& title)
{
    clearModule();
    if (makeScreamTrackerSong() != 0)
        return freeModule();

    try {
        putTitle(title);
        if (refuseInputs(songPath, output) != 0)
            return freeModule();
        const std::vector<std::uint8_t> image = layOutScreamTrackerFile();
        const int result = writeOutputFile(output, image);
        freeModule();
        return result;
    } catch (const std::bad_alloc&) {
        fail("out of memory in writeScreamTrackerFile!\n");
        return freeModule();
    }
}
