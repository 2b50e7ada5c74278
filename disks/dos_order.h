// 5.25" disk images in DOS order: the 256-byte sectors of each track in DOS
// 3.3's logical order, track after track, as .do and most .dsk files hold them.
#pragma once

#include "disks/stored_volume.h"

#include <cstddef>
#include <cstdint>

namespace disks::dosorder {

constexpr std::size_t sectorSize = 256;
constexpr std::size_t sectorsPerTrack = 16;
constexpr std::size_t trackSize = sectorSize * sectorsPerTrack;
constexpr std::size_t diskSize = 35 * trackSize;  // 143,360 bytes, a 140K disk

// The `length` bytes at `data`, taken as DOS-order tracks, laid out as
// ProDOS blocks in ascending order (block n at 512 n). A partial track at the
// end is left out.
Bytes toProdosOrder(const std::uint8_t* data, std::size_t length);

}  // namespace disks::dosorder
