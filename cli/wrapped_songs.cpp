#include "cli/wrapped_songs.h"

#include "disks/apple_single.h"
#include "disks/apple_single_folder.h"
#include "disks/containers.h"
#include "files/outside_names.h"
#include "files/paths.h"
#include "soundsmith/song.h"

WrappedOutcome convertWrapped(Batch& batch, const std::string& path, const FolderAndName& place, FolderFile& whole)
{
    if (disks::applesingle::isAppleDouble(whole.bytes)) {
        batch.report().statistic(1, "passing over AppleDouble file: %s\n", path.c_str());
        return WrappedOutcome::done;
    }
    disks::ExpansionBudget budget;
    // The bytes are handed over, not copied (a disk image is 32 MB), and
    // given back when no wrapper holds them.
    disks::Unwrapped inner = disks::unwrap(std::move(whole.bytes), budget);
    if (!inner.damage.empty()) {
        batch.report().say("cannot read %s: %s\n", path.c_str(), inner.damage.c_str());
        batch.failed();
        return WrappedOutcome::done;
    }
    if (inner.layers == 0) {
        whole.bytes = std::move(inner.bytes);
        return WrappedOutcome::notWrapped;
    }
    const bool typedSong = inner.fileType == songFileType && inner.auxType == songAuxType;
    if (!typedSong && !isSoundSmithSong(inner.bytes)) {
        whole.bytes = std::move(inner.bytes);
        return WrappedOutcome::notWrapped;
    }
    const std::string name = heldSongName(place.name, inner);
    FolderFile held = whole;
    held.bytes = std::move(inner.bytes);
    if (held.bytes.size() > songFileLimit)
        held.bytes.resize(songFileLimit);
    const disks::AppleSingleFolder folder(place.folder);
    SongPlace songPlace = placeOnDisk(path.substr(0, fileNamePart(path)) + name, batch.outputFolder);
    songPlace.shownPath = shownPath(path);
    songPlace.keyPath = path;
    // The song and its folder live here: it is finished before they end, and
    // its companions are looked for after every song before it is written.
    batch.finishAll();
    batch.convert({folder, name, [&] { return std::move(held); }, songPlace});
    batch.finishAll();
    return WrappedOutcome::done;
}
