#include "cli/sources.h"

#include "cli/wrapped_songs.h"
#include "disks/containers.h"
#include "disks/stored_volume.h"
#include "disks/volume_folder.h"
#include "files/bytes_in_place.h"
#include "files/disk_names.h"
#include "files/outside_names.h"
#include "files/wildcard.h"
#include "soundsmith/song.h"

#include <map>
#include <memory>
#include <new>
#include <optional>
#include <sys/stat.h>

namespace {

// The most of a file that is read to see whether it is a disk image or an
// archive: more than the largest ProDOS volume (32 MB) and its 2IMG header.
constexpr std::size_t containerFileLimit = std::size_t{64} << 20;

// The songs IMAGE:PATH chooses: PATH's folders exactly and its last part as a
// wildcard pattern, all ignoring case as ProDOS does, against the paths as
// messages show them.
class Selection {
public:
    explicit Selection(const std::string& path)
        : folder_(foldedName(disks::folderOf(path))), pattern_(foldedName(disks::nameOf(path)))
    {
    }
    bool chooses(const disks::StoredVolume& volume, std::size_t index) const
    {
        const disks::StoredFile& file = volume.files()[index];
        return foldedName(volume.folderPath(file.folder)) == folder_ &&
               wildcardMatches(pattern_, foldedName(shownNamePart(file.name)));
    }

private:
    std::string folder_;
    std::string pattern_;
};

// One disk image or archive being converted, and the damage lines said of it.
struct Container {
    const std::string& path;  // as the user gave it
    std::optional<FileIdentity> identity;
    const char* kind;  // "disk image", "archive"
    std::size_t damageSaid = 0;
    std::size_t damageHeld = 0;  // lines past the first StoredVolume::damageLinesKept, only counted
};

// One line of damage of `container`; past the first hundred only counted.
void reportDamage(Batch& batch, Container& container, const std::string& line)
{
    batch.failed();
    if (container.damageSaid < disks::StoredVolume::damageLinesKept) {
        batch.report().say("%s: %s\n", shownPath(container.path).c_str(), line.c_str());
        ++container.damageSaid;
    } else {
        ++container.damageHeld;
    }
}

void reportHeldDamage(Batch& batch, Container& container)
{
    if (container.damageHeld != 0)
        batch.report().say("%s: %zu more lines of damage not shown\n", shownPath(container.path).c_str(),
                           container.damageHeld);
    container.damageHeld = 0;
}

std::size_t convertVolume(Batch& batch, const disks::StoredVolume& volume, Container& container,
                          const Selection* selection, const VolumePlace& where);

// A disk image stored in an archive (a ".sdk"; in a zip archive, any
// container): its songs, as the archive's. Memory running out while it is
// expanded or its folders read ends this disk.
std::size_t convertStoredImage(Batch& batch, const disks::StoredVolume& archive, std::size_t index,
                               Container& container, const Selection* selection, const VolumePlace& where)
{
    try {
        const disks::OpenedVolume image = archive.openMember(index);
        if (!image.volume) {
            if (!image.refusal.empty())
                reportDamage(batch, container, image.refusal);
            return 0;
        }
        return convertVolume(batch, *image.volume, container, selection, storedDiskPlace(where, index));
    } catch (const std::bad_alloc&) {
        batch.report().say("out of memory while reading the disk image %s:%s\n", shownPath(container.path).c_str(),
                           archive.pathOf(index).c_str());
        batch.failed();
        return 0;
    }
}

// Every song of `volume` (those `selection` chooses, when there is one), in
// the order of its catalogue, each with its companions from its own folder.
// A file is a song by its type, or by its first bytes, which are all that is
// read of it to see; a file whose first bytes cannot be read is damage.
std::size_t convertVolume(Batch& batch, const disks::StoredVolume& volume, Container& container,
                          const Selection* selection, const VolumePlace& where)
{
    for (const std::string& damage : volume.damage())
        reportDamage(batch, container, damage);
    if (volume.moreDamage() != 0) {
        batch.failed();
        container.damageHeld += volume.moreDamage();
    }
    std::size_t songs = 0;
    std::map<std::uint32_t, std::unique_ptr<disks::VolumeFolder>> folders;  // each made once, for all its songs
    const std::vector<disks::StoredFile>& files = volume.files();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const disks::StoredFile& stored = files[i];
        if (stored.kind == disks::StoredKind::diskImage) {
            songs += convertStoredImage(batch, volume, i, container, selection, where);
            continue;
        }
        if (selection != nullptr && !selection->chooses(volume, i))
            continue;
        // A song by its type ($D5/$0007), or by its first bytes ("SONGOK").
        if (!isStoredSong(stored.fileType, stored.auxType, nullptr)) {
            const disks::StoredBytes start = volume.readStart(i, songStartLength);
            if (!start.ok()) {
                reportDamage(batch, container, start.damage);
                continue;
            }
            if (!isStoredSong(stored.fileType, stored.auxType, &start.bytes))
                continue;
        }
        ++songs;
        std::unique_ptr<disks::VolumeFolder>& folder = folders[stored.folder];
        if (!folder)
            folder = std::make_unique<disks::VolumeFolder>(volume, container.path, container.identity, stored.folder,
                                                           where.memberBase);
        const disks::VolumeFolder& songFolder = *folder;
        batch.convert({songFolder, stored.name, [&songFolder, i] { return songFolder.readStored(i, songFileLimit); },
                       placeInContainer(container.path, innerPlaceOf(volume, i, where), batch.outputFolder),
                       [&](const std::string& reason) { reportDamage(batch, container, reason); }});
    }
    // The folders live until their songs are finished.
    batch.finishAll();
    return songs;
}

// Converts the songs of the file `path` (the file `identity`) when `open`
// opens it as a disk image or an archive; false when it is neither. Memory
// running out while the container's folders are read ends this container.
template <typename Open>
bool convertContainer(Batch& batch, const std::string& path, const std::optional<FileIdentity>& identity, Open open,
                      const Selection* selection, const std::string& argument)
{
    const std::string shown = shownPath(path);
    try {
        const disks::OpenedContainer opened = open();
        if (!opened.opened.volume && opened.opened.refusal.empty())
            return false;
        Container container{path, identity, opened.isArchive ? "archive" : "disk image"};
        if (!opened.opened.volume) {
            batch.report().say("cannot read %s %s: %s\n", container.kind, shown.c_str(), opened.opened.refusal.c_str());
            batch.failed();
            return true;
        }
        const std::size_t songs =
            convertVolume(batch, *opened.opened.volume, container, selection, {0, "", opened.isArchive});
        reportHeldDamage(batch, container);
        if (songs == 0) {
            if (selection != nullptr)
                batch.report().say("couldn't find file: %s\n", shownPath(argument).c_str());
            else
                batch.report().say("no SoundSmith songs in %s: %s\n", container.kind, shown.c_str());
            batch.failed();
        }
    } catch (const std::bad_alloc&) {
        batch.report().say("out of memory while reading: %s\n", shown.c_str());
        batch.failed();
    }
    return true;
}

// The same for the file's bytes `whole`, read whole.
bool convertContainer(Batch& batch, const std::string& path, FolderFile whole, const Selection* selection,
                      const std::string& argument)
{
    return convertContainer(
        batch, path, whole.identity, [&] { return disks::openContainer(std::move(whole.bytes)); }, selection,
        argument);
}

// The same for a large disk image on disk whose blocks are read where they
// lie (as its songs need them) rather than whole first; `start` is the start
// of the file the walk read. False when the file is no such image (or no
// longer the file read), to be read whole.
bool convertInPlace(Batch& batch, const std::string& path, const FolderFile& start, const Selection* selection,
                    const std::string& argument)
{
    if (start.bytes.size() < songFileLimit || !start.identity)
        return false;  // all of it was read already
    std::shared_ptr<const BytesInPlace> file = openInPlace(path, *start.identity, containerFileLimit);
    if (!file)
        return false;
    std::optional<disks::OpenedContainer> opened;
    try {
        opened = disks::openContainerInPlace(start.bytes, std::move(file));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return opened && convertContainer(
                         batch, path, start.identity, [&] { return std::move(*opened); }, selection, argument);
}

bool isRegularFile(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

// A song file on disk as the walk read it, kept until the batch has
// converted it.
struct SongOnDisk {
    FolderAndName place;
    FolderFile start;
};

void convertMatch(Batch& batch, const std::string& path)
{
    batch.settleBeforeLooking(path);
    const auto song = std::make_shared<SongOnDisk>(SongOnDisk{splitPath(path, &batch.run()), {}});
    const FolderAndName& place = song->place;
    FolderFile& start = song->start;
    start = place.folder.read(place.name, songFileLimit);
    if (start.wasRead() && !isSoundSmithSong(start.bytes)) {
        // Not a song: perhaps a disk image or an archive, which is read whole.
        try {
            if (convertInPlace(batch, path, start, nullptr, path))
                return;
            FolderFile whole =
                start.bytes.size() < songFileLimit ? start : place.folder.read(place.name, containerFileLimit);
            if (whole.wasRead() && convertWrapped(batch, path, place, whole) == WrappedOutcome::done)
                return;
            if (whole.wasRead() && convertContainer(batch, path, std::move(whole), nullptr, path))
                return;
        } catch (const std::bad_alloc&) {
            batch.report().say("out of memory while reading: %s\n", shownPath(path).c_str());
            batch.failed();
            return;
        }
    }
    // A copy for the thread that reads the song, so that the walk's thread
    // lets its own bytes go.
    batch.convert({place.folder, place.name, [song] { return song->start; },
                   placeOnDisk(path, batch.outputFolder), {}, &start, song});
}

bool convertContainerPath(Batch& batch, const std::string& argument)
{
    for (std::size_t colon = argument.find(':'); colon != std::string::npos; colon = argument.find(':', colon + 1)) {
        const std::string path = argument.substr(0, colon);
        batch.settleBeforeLooking(path);
        if (!isRegularFile(path))
            continue;
        const FolderAndName place = splitPath(path, &batch.run());
        try {
            FolderFile start = place.folder.read(place.name, songFileLimit);
            if (!start.wasRead() || isSoundSmithSong(start.bytes))
                continue;
            const Selection selection(argument.substr(colon + 1));
            if (convertInPlace(batch, path, start, &selection, argument))
                return true;
            FolderFile whole = start.bytes.size() < songFileLimit ? std::move(start)
                                                                  : place.folder.read(place.name, containerFileLimit);
            if (!whole.wasRead() || isSoundSmithSong(whole.bytes))
                continue;
            if (convertContainer(batch, path, std::move(whole), &selection, argument))
                return true;
        } catch (const std::bad_alloc&) {
            batch.report().say("out of memory while reading: %s\n", shownPath(path).c_str());
            batch.failed();
            return true;
        }
    }
    return false;
}
