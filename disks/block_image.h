// The 512-byte blocks of a disk image in ProDOS order, with the image's bytes
// owned here. Every block is looked up through `block`, which answers null
// for a block the image does not hold, so no read can leave the image.
#pragma once

#include "disks/prodos_layout.h"
#include "disks/stored_volume.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace disks {

class BlockImage {
public:
    // The blocks held in `length` bytes of `bytes` from `offset` (both already
    // checked against the size of `bytes`); a partial block at the end is not
    // part of the image, nor is anything past the last 16-bit block number.
    BlockImage(Bytes bytes, std::size_t offset, std::size_t length)
        : bytes_(std::move(bytes)),
          offset_(offset),
          blockCount_(static_cast<std::uint32_t>(std::min<std::size_t>(length / prodos::blockSize, prodos::maxBlocks)))
    {
    }

    std::uint32_t blockCount() const { return blockCount_; }

    // Block `number`, or null when the image does not hold it.
    const std::uint8_t* block(std::uint32_t number) const
    {
        return number < blockCount_ ? bytes_.data() + offset_ + std::size_t{number} * prodos::blockSize : nullptr;
    }

private:
    Bytes bytes_;
    std::size_t offset_;
    std::uint32_t blockCount_;
};

}  // namespace disks
