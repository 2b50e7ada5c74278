// The C API: converters and containers as handles over the converter's
// objects. Nothing here is shared between handles, so converters used from
// different threads never meet.
#include <tuneporter/tuneporter.h>

#include "common/options.h"
#include "common/report.h"
#include "common/version.h"
#include "disks/apple_single.h"
#include "disks/apple_single_folder.h"
#include "disks/containers.h"
#include "disks/stored_volume.h"
#include "disks/volume_folder.h"
#include "files/memory_folder.h"
#include "files/paths.h"
#include "names/output_names.h"
#include "s3m/conversion.h"
#include "s3m/module.h"
#include "soundsmith/song.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

namespace {

// Messages to the sink the program set, each as one NUL-terminated text;
// nowhere before it sets one.
class CallbackSink final : public MessageSink {
public:
    tp_message_sink sink = nullptr;
    void* user = nullptr;

    void write(std::string_view text) override
    {
        if (sink == nullptr)
            return;
        const std::string whole(text);
        sink(user, whole.c_str());
    }
};

// The module's bytes handed to the caller, in memory tp_free releases.
int handOver(const std::vector<std::uint8_t>& image, unsigned char** module, std::size_t* moduleSize)
{
    auto* bytes = static_cast<unsigned char*>(std::malloc(image.empty() ? 1 : image.size()));
    if (bytes == nullptr)
        return -1;
    std::memcpy(bytes, image.data(), image.size());
    *module = bytes;
    *moduleSize = image.size();
    return 0;
}

std::span<const std::uint8_t> bytesOf(const tp_file& file)
{
    return {file.data, file.data == nullptr ? 0 : file.size};
}

std::string nameOf(const tp_file& file)
{
    return file.name == nullptr ? std::string() : std::string(file.name);
}

// The first bytes of `file`, as many as a song file can hold.
std::vector<std::uint8_t> songStart(const tp_file& file)
{
    const std::span<const std::uint8_t> bytes = bytesOf(file).first(std::min(bytesOf(file).size(), songFileLimit));
    return {bytes.begin(), bytes.end()};
}

// A song inside MacBinary, gzip or AppleSingle, as the command line takes
// one: the name its wrapper keeps for it, and its bytes.
struct HeldSong {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// The song the wrappers of `file` hold; none when `file` is no wrapped song
// (an AppleDouble file is none), or when a wrapper cannot be taken off:
// `damage` then says why.
std::optional<HeldSong> heldSong(const tp_file& file, std::string& damage)
{
    const std::span<const std::uint8_t> bytes = bytesOf(file);
    disks::Bytes whole(bytes.begin(), bytes.end());
    if (disks::applesingle::isAppleDouble(whole))
        return std::nullopt;
    disks::ExpansionBudget budget;
    disks::Unwrapped inner = disks::unwrap(std::move(whole), budget);
    damage = inner.damage;
    if (!damage.empty() || inner.layers == 0)
        return std::nullopt;
    if (!(inner.fileType == songFileType && inner.auxType == songAuxType) && !isSoundSmithSong(inner.bytes))
        return std::nullopt;
    if (inner.bytes.size() > songFileLimit)
        inner.bytes.resize(songFileLimit);
    return HeldSong{heldSongName(nameOf(file), inner), std::move(inner.bytes)};
}

// A copy of `text` in memory tp_free releases; NULL when memory runs out.
char* handOver(const std::string& text)
{
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Where the notes of a choice of names go: nowhere, the library writes no file.
class NoMessages final : public MessageSink {
public:
    void write(std::string_view) override {}
};

// One song of a container: where it lies, and its path as messages show it.
struct ContainerSong {
    const disks::StoredVolume* volume;
    std::size_t index;
    std::uint64_t memberBase;  // keeps the files of a disk image inside an archive apart
    InnerPlace place;          // for naming its module
};

}  // namespace

struct tp_converter {
    Options options;
    CallbackSink sink;

    Report report() { return Report(sink, options.verbosity); }

    // The song `name` of `folder` converted, with the lines tuneporter prints
    // for it but those about the module file.
    int convert(const Folder& folder, const std::string& name, const std::function<FolderFile()>& read,
                const std::string& shownPath, const char* title, unsigned char** module, std::size_t* moduleSize)
    {
        const Report messages = report();
        try {
            const std::optional<Song> song = readSongToConvert(folder, name, read, shownPath, Reading{messages});
            if (!song)
                return -1;
            const std::string songTitle = title != nullptr ? std::string(title) : defaultTitle(name);
            const auto image = convertSongToModule(*song, shownPath, songTitle, options, messages);
            if (!image)
                return -1;
            if (handOver(*image, module, moduleSize) != 0)
                throw std::bad_alloc();
            return 0;
        } catch (const std::bad_alloc&) {
            messages.say("out of memory while converting SoundSmith file: %s\n", shownPath.c_str());
            return -1;
        }
    }
};

struct tp_container {
    std::string name;  // the image's name, as messages show it: "DEMO.2MG:INTRO/ECHO.MUS"
    std::unique_ptr<disks::StoredVolume> volume;
    std::vector<std::unique_ptr<disks::StoredVolume>> storedImages;  // disk images inside an archive
    std::vector<ContainerSong> songs;
    std::vector<std::string> paths;

    // Each song's folder, made once for all the songs in it.
    std::map<std::pair<const disks::StoredVolume*, std::uint32_t>, std::unique_ptr<disks::VolumeFolder>> folders;

    // The container stands for one file; its files are told apart by member.
    static constexpr std::uint64_t inMemory = ~std::uint64_t{0};

    disks::VolumeFolder& folderOf(const ContainerSong& song)
    {
        const std::uint32_t folder = song.volume->files()[song.index].folder;
        std::unique_ptr<disks::VolumeFolder>& made = folders[{song.volume, folder}];
        if (!made)
            made = std::make_unique<disks::VolumeFolder>(*song.volume, name, FileIdentity{inMemory, 0, 0}, folder,
                                                         song.memberBase);
        return *made;
    }

    // The songs of `walked`, in the order of its catalogue; the disk images
    // (in a zip archive, any container) stored in it walked where they stand.
    void addSongs(const disks::StoredVolume& walked, const VolumePlace& where, const Report& report)
    {
        for (const std::string& damage : walked.damage())
            report.say("%s: %s\n", name.c_str(), damage.c_str());
        const std::vector<disks::StoredFile>& files = walked.files();
        for (std::size_t i = 0; i < files.size(); ++i) {
            const disks::StoredFile& stored = files[i];
            if (stored.kind == disks::StoredKind::diskImage) {
                addStoredImage(walked, i, where, report);
                continue;
            }
            // Only the first bytes are read to see whether a file is a song.
            const disks::StoredBytes bytes = walked.readStart(i, songStartLength);
            if (!isStoredSong(stored.fileType, stored.auxType, bytes.ok() ? &bytes.bytes : nullptr))
                continue;
            songs.push_back({&walked, i, where.memberBase, innerPlaceOf(walked, i, where)});
            paths.push_back(walked.pathOf(i));
        }
    }

    void addStoredImage(const disks::StoredVolume& archive, std::size_t index, const VolumePlace& where,
                        const Report& report)
    {
        disks::OpenedVolume image = archive.openMember(index);
        if (!image.volume) {
            if (!image.refusal.empty())
                report.say("%s: %s\n", name.c_str(), image.refusal.c_str());
            return;
        }
        storedImages.push_back(std::move(image.volume));
        addSongs(*storedImages.back(), storedDiskPlace(where, index), report);
    }
};

extern "C" {

const char* tp_version(void)
{
    return TUNEPORTER_VERSION;
}

tp_converter* tp_converter_new(void)
{
    return new (std::nothrow) tp_converter();
}

void tp_converter_free(tp_converter* c)
{
    delete c;
}

void tp_set_verbosity(tp_converter* c, int level)
{
    if (c != nullptr)
        c->options.verbosity = level < 0 ? 0 : level > 2 ? 2 : level;
}

void tp_set_instrument_carry(tp_converter* c, int carry)
{
    if (c != nullptr)
        c->options.noInstrumentCarry = carry == 0;
}

void tp_set_message_sink(tp_converter* c, tp_message_sink sink, void* user)
{
    if (c == nullptr)
        return;
    c->sink.sink = sink;
    c->sink.user = user;
}

int tp_convert(tp_converter* c, const tp_file* song, const tp_file* folder, size_t count, const char* title,
               unsigned char** module, size_t* module_size)
{
    if (c == nullptr || song == nullptr || module == nullptr || module_size == nullptr || (folder == nullptr && count > 0))
        return -1;
    try {
        // The song first: it is the file by its name, whatever the folder holds.
        std::vector<MemoryFolder::File> files{{nameOf(*song), bytesOf(*song)}};
        for (std::size_t i = 0; i < count; ++i)
            files.push_back({nameOf(folder[i]), bytesOf(folder[i])});
        const MemoryFolder songFolder(std::move(files));
        const std::string name = nameOf(*song);
        if (!isSoundSmithSong(songStart(*song))) {
            // A wrapped song is read from what its wrappers hold, under the
            // name they keep; its companions may be AppleSingle files.
            std::string damage;
            std::optional<HeldSong> held = heldSong(*song, damage);
            if (!damage.empty()) {
                c->report().say("cannot read %s: %s\n", name.c_str(), damage.c_str());
                return -1;
            }
            if (held) {
                const disks::AppleSingleFolder companions(songFolder);
                FolderFile file;
                file.outcome = FolderFile::Outcome::read;
                file.bytes = std::move(held->bytes);
                return c->convert(companions, held->name, [&file] { return std::move(file); }, name, title, module,
                                  module_size);
            }
        }
        return c->convert(songFolder, name, {}, name, title, module, module_size);
    } catch (const std::bad_alloc&) {
        c->report().say("out of memory while converting SoundSmith file: %s\n", nameOf(*song).c_str());
        return -1;
    }
}

tp_container* tp_container_open(tp_converter* c, const tp_file* image)
{
    if (c == nullptr || image == nullptr)
        return nullptr;
    const Report report = c->report();
    const std::string name = nameOf(*image);
    try {
        const std::span<const std::uint8_t> bytes = bytesOf(*image);
        disks::OpenedContainer opened = disks::openContainer(disks::Bytes(bytes.begin(), bytes.end()));
        const char* kind = opened.isArchive ? "archive" : "disk image";
        if (!opened.opened.volume) {
            if (opened.opened.refusal.empty())
                report.say("not a disk image or an archive: %s\n", name.c_str());
            else
                report.say("cannot read %s %s: %s\n", kind, name.c_str(), opened.opened.refusal.c_str());
            return nullptr;
        }
        auto container = std::make_unique<tp_container>();
        container->name = name;
        container->volume = std::move(opened.opened.volume);
        container->addSongs(*container->volume, {0, "", opened.isArchive}, report);
        if (container->songs.empty())
            report.say("no SoundSmith songs in %s: %s\n", kind, name.c_str());
        return container.release();
    } catch (const std::bad_alloc&) {
        report.say("out of memory while reading: %s\n", name.c_str());
        return nullptr;
    }
}

size_t tp_container_song_count(const tp_container* k)
{
    return k == nullptr ? 0 : k->songs.size();
}

const char* tp_container_song_path(const tp_container* k, size_t i)
{
    return k == nullptr || i >= k->paths.size() ? nullptr : k->paths[i].c_str();
}

int tp_container_convert(tp_converter* c, tp_container* k, size_t i, const char* title, unsigned char** module,
                         size_t* module_size)
{
    if (c == nullptr || k == nullptr || i >= k->songs.size() || module == nullptr || module_size == nullptr)
        return -1;
    const std::string shownPath = k->name + ":" + k->paths[i];
    try {
        const ContainerSong& song = k->songs[i];
        const disks::VolumeFolder& folder = k->folderOf(song);
        const auto read = [&] {
            FolderFile file = folder.readStored(song.index, songFileLimit);
            if (!file.wasRead())
                c->report().say("%s: %s\n", k->name.c_str(), file.reason.c_str());
            return file;
        };
        return c->convert(folder, song.volume->files()[song.index].name, read, shownPath, title, module, module_size);
    } catch (const std::bad_alloc&) {
        c->report().say("out of memory while converting SoundSmith file: %s\n", shownPath.c_str());
        return -1;
    }
}

void tp_container_free(tp_container* k)
{
    delete k;
}

void tp_free(void* p)
{
    std::free(p);
}

int tp_is_song(const tp_file* file)
{
    if (file == nullptr)
        return 0;
    try {
        std::string damage;
        return isSoundSmithSong(songStart(*file)) || heldSong(*file, damage) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int tp_is_container(const tp_file* file)
{
    if (file == nullptr)
        return 0;
    try {
        const std::span<const std::uint8_t> bytes = bytesOf(*file);
        const disks::OpenedContainer opened = disks::openContainer(disks::Bytes(bytes.begin(), bytes.end()));
        return opened.opened.volume || !opened.opened.refusal.empty() ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

}  // extern "C"

struct tp_names {
    WrittenModules written;

    // The name the command line gives the module of the song at `place`,
    // counted as written.
    char* take(const SongPlace& place)
    {
        try {
            NoMessages quiet;
            const OutputChoice choice = chooseOutputName(place, std::nullopt, written, Report(quiet, 0));
            written.add(choice, place);
            return handOver(choice.name);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
};

extern "C" {

tp_names* tp_names_new(void)
{
    try {
        return new tp_names();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void tp_names_free(tp_names* n)
{
    delete n;
}

char* tp_names_take(tp_names* n, const char* path, const tp_file* song)
{
    if (n == nullptr || path == nullptr)
        return nullptr;
    try {
        std::string damage;
        const std::optional<HeldSong> held =
            song != nullptr && !isSoundSmithSong(songStart(*song)) ? heldSong(*song, damage) : std::nullopt;
        if (held) {
            // Named after the song its wrappers hold, told apart by the file.
            const std::string given(path);
            SongPlace place = placeOnDisk(given.substr(0, fileNamePart(given)) + held->name, std::nullopt);
            place.keyPath = given;
            return n->take(place);
        }
        return n->take(placeOnDisk(path, std::nullopt));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

char* tp_names_take_container(tp_names* n, const tp_container* k, size_t i)
{
    if (n == nullptr || k == nullptr || i >= k->paths.size())
        return nullptr;
    try {
        return n->take(placeInContainer(k->name, k->songs[i].place, std::nullopt));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // extern "C"
