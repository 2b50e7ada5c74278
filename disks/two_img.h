// 2IMG files (.2mg, .2img): a 64-byte header, then the disk's data in ProDOS
// or DOS order (or as nibbles), then optional comment and creator data.
#pragma once

#include "common/bytes.h"
#include "disks/stored_volume.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace disks::twoimg {

struct Header {
    char signature[4];         // +$00 "2IMG"
    char creator[4];           // +$04 e.g. "XGS!", "CdrP"
    Le16 headerLength;         // +$08 64 (52 in some early files)
    Le16 version;              // +$0A
    Le32 imageFormat;          // +$0C see Format
    Le32 flags;                // +$10 bit 31 locked, bit 8 DOS volume number in bits 0-7
    Le32 blocks;               // +$14 ProDOS-order images: the number of blocks
    Le32 dataOffset;           // +$18
    Le32 dataLength;           // +$1C 0 in some files: then blocks x 512
    Le32 commentOffset;        // +$20
    Le32 commentLength;        // +$24
    Le32 creatorDataOffset;    // +$28
    Le32 creatorDataLength;    // +$2C
    std::uint8_t reserved[16]; // +$30
};
static_assert(sizeof(Header) == 64);

enum Format : std::uint32_t { dosOrder = 0, prodosOrder = 1, nibbles = 2 };

// Whether `file` starts with the 2IMG signature.
bool isTwoImg(const Bytes& file);

// Where the disk data of a 2IMG file lies and in which order, or why it
// cannot be read (refusal not empty).
struct DiskData {
    std::size_t offset = 0;
    std::size_t length = 0;
    Format format = prodosOrder;
    std::string refusal;
};
DiskData locateDiskData(const Bytes& file);
// The same for a file of `fileSize` bytes that starts with `head` (at least
// its header, or all of it).
DiskData locateDiskData(const Bytes& head, std::uint64_t fileSize);

}  // namespace disks::twoimg
