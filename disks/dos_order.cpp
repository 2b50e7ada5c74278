#include "disks/dos_order.h"

#include "disks/prodos_layout.h"

#include <array>
#include <cstring>

namespace disks::dosorder {

namespace {

// ProDOS block 8 t + i of track t is made of two DOS logical sectors of that
// track: its first half, then its second half (ProDOS 8 Technical Reference,
// figure B-15).
struct BlockSectors {
    std::uint8_t firstHalf;
    std::uint8_t secondHalf;
};
constexpr std::size_t blocksPerTrack = 8;
constexpr std::array<BlockSectors, blocksPerTrack> sectorsOfBlock = {{
    {0, 14}, {13, 12}, {11, 10}, {9, 8}, {7, 6}, {5, 4}, {3, 2}, {1, 15},
}};

}  // namespace

Bytes toProdosOrder(const std::uint8_t* data, std::size_t length)
{
    const std::size_t tracks = length / trackSize;
    Bytes blocks(tracks * trackSize);
    for (std::size_t track = 0; track < tracks; ++track) {
        const std::uint8_t* trackData = data + track * trackSize;
        for (std::size_t i = 0; i < blocksPerTrack; ++i) {
            std::uint8_t* block = blocks.data() + (track * blocksPerTrack + i) * prodos::blockSize;
            std::memcpy(block, trackData + sectorsOfBlock[i].firstHalf * sectorSize, sectorSize);
            std::memcpy(block + sectorSize, trackData + sectorsOfBlock[i].secondHalf * sectorSize, sectorSize);
        }
    }
    return blocks;
}

}  // namespace disks::dosorder
