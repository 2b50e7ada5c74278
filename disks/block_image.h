// The 512-byte blocks of a disk image in ProDOS order: either its bytes held
// here, or a file on disk read in place (a hard-disk image of 32 MB is not
// copied into memory to convert a few of its songs). The blocks a catalogue
// is made of (folders, index blocks) are looked up through `block`, which
// answers null for a block the image does not hold (or holds unreadable);
// a file's data is copied out by `copyBlocks`. No read can leave the image.
#pragma once

#include "disks/prodos_layout.h"
#include "disks/stored_volume.h"
#include "files/bytes_in_place.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace disks {

class BlockImage {
public:
    // The blocks held in `length` bytes of `bytes` from `offset` (both already
    // checked against the size of `bytes`); a partial block at the end is not
    // part of the image, nor is anything past the last 16-bit block number.
    BlockImage(Bytes bytes, std::size_t offset, std::size_t length);

    // The blocks of `length` bytes of `file` from `offset` (both already
    // checked against its size), read where they lie.
    BlockImage(std::shared_ptr<const BytesInPlace> file, std::uint64_t offset, std::uint64_t length);

    std::uint32_t blockCount() const { return blockCount_; }

    // Blocks whose bytes could not be recovered (those on a WOZ image's
    // tracks that cannot be decoded): the image does not hold them either.
    void markUnreadable(std::vector<bool> unreadable) { unreadable_ = std::move(unreadable); }

    // Whether the image holds block `number`.
    bool holds(std::uint32_t number) const { return number < blockCount_ && !unreadable(number); }

    // Block `number`, or null when the image does not hold it (or, read in
    // place, it cannot be read). Read in place, a block asked for is kept,
    // for any thread, as long as the image.
    const std::uint8_t* block(std::uint32_t number) const;

    // Whether block `number` lies in the image but could not be recovered.
    bool unreadable(std::uint32_t number) const { return number < unreadable_.size() && unreadable_[number]; }

    // Why block `number` is not held: "lies outside the disk image", "lies
    // on a track that cannot be decoded", or why it could not be read.
    std::string missingText(std::uint32_t number) const;

    // Copies the blocks `numbers` (0: a block of zeros, left as `into` has
    // it) one after the other into `into`, as much of them as it holds.
    // Every block must be held. False when, read in place, they cannot be:
    // `why` then says why, of the blocks ("lie outside the disk image" when
    // the file shrank, "cannot be read: Input/output error").
    bool copyBlocks(const std::vector<std::uint16_t>& numbers, Bytes& into, std::string& why) const;

private:
    // A file read in place, and the blocks asked for by number.
    struct InPlace {
        std::shared_ptr<const BytesInPlace> file;
        std::uint64_t offset;
        std::mutex mutex;  // guards what follows: several songs are read at once
        std::unordered_map<std::uint32_t, std::unique_ptr<std::array<std::uint8_t, prodos::blockSize>>> kept;
        std::unordered_map<std::uint32_t, std::string> failed;  // why each block that could not be read
    };

    Bytes bytes_;
    std::size_t offset_ = 0;
    std::unique_ptr<InPlace> inPlace_;
    std::uint32_t blockCount_;
    std::vector<bool> unreadable_;
};

}  // namespace disks
