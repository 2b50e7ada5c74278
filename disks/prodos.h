// A ProDOS volume read from the blocks of a disk image: its catalogue (the
// volume directory and every folder under it) and the data forks of its files.
#pragma once

#include "disks/block_image.h"
#include "disks/stored_volume.h"

#include <memory>

namespace disks::prodos {

// Whether block 2 of `image` opens a volume directory: a volume header
// (storage type $F, a name of 1-15 characters) giving 13 entries of 39 bytes
// to a block.
bool holdsVolume(const BlockImage& image);

// The volume of `image` (which holdsVolume accepted), its catalogue read.
std::unique_ptr<StoredVolume> openVolume(BlockImage image);

}  // namespace disks::prodos
