// Writes the module of one song: builds it, titles it, lays the whole file out
// in memory and writes it in one checked pass, never over a file the song was
// read from.
#include "common/report.h"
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

// Whether `a` and `b` are one file on disk; a file inside a disk image or an
// archive counts as the image or archive itself, which no module may replace.
bool sameFile(const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b)
{
    return a && b && a->onDisk() == b->onDisk();
}

// The instrument file (the bank or an ASIF file) the song was read from that
// `target` is, under whatever spelling or link; none when it is none.
const ReadFile* namedInstrumentFile(const std::optional<FileIdentity>& target)
{
    for (const ReadFile& read : song.instrumentFiles)
        if (sameFile(read.identity, target))
            return &read;
    return nullptr;
}

int refuseToOverwrite(const ReadFile& read)
{
    return fail(read.isSong ? "refusing to overwrite the SoundSmith file: %s\n"
                            : "refusing to overwrite the instrument file: %s\n",
                read.path.c_str());
}

// Refuses an output that is the song file, one of its instrument files, or
// any other file this run has read a song or an instrument from. The safe
// write says which file is at the name, from the one look it takes there: a
// name the program chose is looked at itself (a link there is replaced, never
// followed); a name the user gave, where it leads.
int refuseInputs(const std::string& songPath, const FileIdentity& target)
{
    if (song.songFile && sameFile(song.songFile->identity, target))
        return fail("refusing to overwrite the SoundSmith file: %s\n", songPath.c_str());
    if (const ReadFile* instrumentFile = namedInstrumentFile(target))
        return refuseToOverwrite(*instrumentFile);
    if (const auto read = filesReadThisRun.find(target.onDisk()); read != filesReadThisRun.end())
        return refuseToOverwrite(read->second);
    return 0;
}

}  // namespace

int writeScreamTrackerFile(const std::string& songPath, const std::string& output, const std::string& title,
                           OutputNaming naming)
{
    clearModule();
    if (makeScreamTrackerSong() != 0)
        return freeModule();

    try {
        putTitle(title);
        const std::vector<std::uint8_t> image = layOutScreamTrackerFile();
        const int result = writeOutputFile(output, image, naming, [&songPath](const FileIdentity& target) {
            return refuseInputs(songPath, target);
        });
        freeModule();
        return result;
    } catch (const std::bad_alloc&) {
        fail("out of memory in writeScreamTrackerFile!\n");
        return freeModule();
    }
}
