#include "disks/volume_folder.h"

#include "files/disk_names.h"

namespace disks {

VolumeFolder::VolumeFolder(const StoredVolume& volume, std::string container, std::optional<FileIdentity> identity,
                           std::string folder, std::uint64_t memberBase)
    : volume_(volume), container_(std::move(container)), identity_(identity), folder_(std::move(folder)),
      memberBase_(memberBase)
{
    const std::vector<StoredFile>& files = volume_.files();
    for (const std::size_t i : volume_.filesIn(folder_)) {
        if (files[i].kind == StoredKind::file)
            entries_.push_back({nameOf(files[i].path), i});
    }
}

std::string VolumeFolder::pathOf(std::string_view name) const
{
    std::string path = container_ + ":";
    if (!folder_.empty())
        path += folder_ + "/";
    path += name;
    return path;
}

// The entry named `name`: the one spelt exactly so, else the first that is
// the same name in other case (ProDOS names ignore case).
std::optional<std::size_t> VolumeFolder::find(std::string_view name) const
{
    for (const Entry& entry : entries_)
        if (entry.name == name)
            return entry.index;
    for (const Entry& entry : entries_)
        if (entry.name.size() == name.size() && standsFor(entry.name, name))
            return entry.index;
    return std::nullopt;
}

FolderFile VolumeFolder::readStored(std::size_t index, std::size_t limit) const
{
    FolderFile result;
    StoredBytes stored = volume_.read(index);
    if (!stored.ok()) {
        result.outcome = FolderFile::Outcome::unreadable;
        result.reason = stored.damage;
        return result;
    }
    if (stored.bytes.size() > limit)
        stored.bytes.resize(limit);
    result.outcome = FolderFile::Outcome::read;
    result.bytes = std::move(stored.bytes);
    if (identity_) {
        result.identity = *identity_;
        result.identity->member = memberBase_ + index + 1;
    }
    return result;
}

FolderFile VolumeFolder::read(std::string_view name, std::size_t limit) const
{
    const auto index = find(name);
    return index ? readStored(*index, limit) : FolderFile{};
}

std::vector<std::string> VolumeFolder::looseMatches(const std::vector<std::string>& names) const
{
    std::vector<std::string> matches;
    for (const std::string& name : names)
        for (const Entry& entry : entries_)
            if (standsFor(entry.name, name))
                matches.push_back(entry.name);
    return matches;
}

}  // namespace disks
