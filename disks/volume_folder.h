// One folder of a disk image or a ShrinkIt archive as the folder a song and
// its companion files are read from. Names are looked up as ProDOS does,
// ignoring case; messages name a file as CONTAINER:PATH ("DEMO.2MG:INTRO/ECHO.MUS").
#pragma once

#include "disks/stored_volume.h"
#include "files/folder.h"

#include <optional>
#include <string>
#include <vector>

namespace disks {

class VolumeFolder final : public Folder {
public:
    // The folder `folder` ("" for the top, else folders joined by "/") of
    // `volume`, which is read from the file `container` (its path as the user
    // gave it, and its identity on disk). `memberBase` keeps the identities
    // of the files of an image inside an archive apart from the archive's own.
    VolumeFolder(const StoredVolume& volume, std::string container, std::optional<FileIdentity> identity,
                 std::string folder, std::uint64_t memberBase = 0);

    std::string pathOf(std::string_view name) const override;
    FolderFile read(std::string_view name, std::size_t limit) const override;
    std::vector<std::string> looseMatches(const std::vector<std::string>& names) const override;

    // The stored file `index` of the volume, read as a file of this folder.
    FolderFile readStored(std::size_t index, std::size_t limit) const;

private:
    struct Entry {
        std::string name;   // the file's name within the folder
        std::size_t index;  // in volume.files()
    };
    std::optional<std::size_t> find(std::string_view name) const;

    const StoredVolume& volume_;
    std::string container_;
    std::optional<FileIdentity> identity_;
    std::string folder_;
    std::uint64_t memberBase_;
    std::vector<Entry> entries_;  // in byte order of their names
};

}  // namespace disks
