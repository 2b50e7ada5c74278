// The on-disk layout of ShrinkIt (NuFX) archives and of the Binary II header
// that wraps ".bxy" archives, as Apple II File Type Note $E0/$8002 and the
// Binary II note $E0/$8000 give them. Every value is little-endian.
#pragma once

#include "common/bytes.h"

#include <cstddef>
#include <cstdint>

namespace disks::nufx {

// "NuFile" and "NuFx" with the high bit set on alternate bytes.
inline constexpr std::uint8_t masterSignature[6] = {0x4E, 0xF5, 0x46, 0xE9, 0x6C, 0xE5};
inline constexpr std::uint8_t recordSignature[4] = {0x4E, 0xF5, 0x46, 0xD8};

// The 48 bytes at the start of the archive.
struct MasterHeader {
    std::uint8_t signature[6];
    Le16 crc;          // CRC-16 (seed 0) of bytes $08-$2F
    Le32 recordCount;
    std::uint8_t created[8];
    std::uint8_t modified[8];
    Le16 version;
    std::uint8_t reserved1[8];
    Le32 archiveLength;  // the whole archive, this header included
    std::uint8_t reserved2[6];
};
static_assert(sizeof(MasterHeader) == 48);
static_assert(offsetof(MasterHeader, archiveLength) == 0x26);
inline constexpr std::size_t masterCrcStart = 8;

// The fixed part of a record header. The GS/OS option list (records of
// version 1 and later) follows, then, at attribCount - 2, the length of the
// old in-header filename and its bytes; then the thread headers.
struct RecordHeader {
    std::uint8_t signature[4];
    Le16 crc;          // CRC-16 (seed 0) from attribCount to the end of the thread headers
    Le16 attribCount;  // bytes up to and including the filename length
    Le16 version;      // 1: P8 ShrinkIt; 3: GS/ShrinkIt, with thread CRCs
    Le32 threadCount;
    Le16 fileSystem;   // GS/OS file system ID; ProDOS is 1
    std::uint8_t separator;
    std::uint8_t reserved1;
    Le32 access;
    Le32 fileType;
    Le32 auxType;      // disk records: the number of blocks
    Le16 storageType;  // disk records: the block size
    std::uint8_t created[8];
    std::uint8_t modified[8];
    std::uint8_t archived[8];
};
static_assert(sizeof(RecordHeader) == 0x38);
static_assert(offsetof(RecordHeader, fileType) == 0x16 && offsetof(RecordHeader, storageType) == 0x1E);
inline constexpr std::size_t recordCrcStart = 6;
// The smallest attribCount: the fixed part and the filename length (version 0).
inline constexpr std::size_t minimumAttribCount = sizeof(RecordHeader) + 2;

// One of the record's thread headers; the threads' data follows the last
// header, in the same order.
struct ThreadHeader {
    Le16 threadClass;
    Le16 format;
    Le16 kind;
    Le16 crc;        // version 3 records, data threads: CRC-16 (seed $FFFF) of the uncompressed data
    Le32 threadEof;  // uncompressed length (filenames, comments: the length in use)
    Le32 compEof;    // bytes stored in the archive
};
static_assert(sizeof(ThreadHeader) == 16);

namespace threadclass {
inline constexpr std::uint16_t message = 0;
inline constexpr std::uint16_t control = 1;
inline constexpr std::uint16_t data = 2;
inline constexpr std::uint16_t filename = 3;
}  // namespace threadclass

namespace datakind {
inline constexpr std::uint16_t dataFork = 0;
inline constexpr std::uint16_t diskImage = 1;
inline constexpr std::uint16_t resourceFork = 2;
}  // namespace datakind

inline constexpr std::uint16_t filenameKind = 0;

namespace format {
inline constexpr std::uint16_t uncompressed = 0;
inline constexpr std::uint16_t squeeze = 1;
inline constexpr std::uint16_t lzw1 = 2;
inline constexpr std::uint16_t lzw2 = 3;
inline constexpr std::uint16_t compress12 = 4;
inline constexpr std::uint16_t compress16 = 5;
inline constexpr std::uint16_t deflate = 6;
inline constexpr std::uint16_t bzip2 = 7;
}  // namespace format

// The seed of the version 3 thread CRC; the header CRCs and the LZW/1 data
// CRC start from 0.
inline constexpr std::uint16_t threadCrcSeed = 0xFFFF;

// GS/ShrinkIt self-extracting archives (.sea) hold the archive at this offset.
inline constexpr std::size_t selfExtractingOffset = 0x2EE5;

// The 128-byte Binary II header in front of a ".bxy" archive.
struct BinaryIIHeader {
    std::uint8_t id[3];  // 0A 47 4C
    std::uint8_t access;
    std::uint8_t fileType;
    Le16 auxType;
    std::uint8_t storageType;
    Le16 blocks;
    std::uint8_t dates[8];
    std::uint8_t id2;  // $02
    std::uint8_t reserved1;
    std::uint8_t eof[3];
    std::uint8_t name[65];  // length byte, then the name
    std::uint8_t reserved2[21];
    Le16 gsAuxTypeHigh;
    std::uint8_t gsAccessHigh;
    std::uint8_t gsFileTypeHigh;
    std::uint8_t gsStorageTypeHigh;
    Le16 gsBlocksHigh;
    std::uint8_t eofHigh;
    Le32 diskSpaceNeeded;
    std::uint8_t osType;
    Le16 nativeType;
    std::uint8_t phantom;
    std::uint8_t dataFlags;
    std::uint8_t version;
    std::uint8_t filesToFollow;
};
static_assert(sizeof(BinaryIIHeader) == 128);
static_assert(offsetof(BinaryIIHeader, id2) == 0x12 && offsetof(BinaryIIHeader, osType) == 0x79);
inline constexpr std::uint8_t binaryIIId[3] = {0x0A, 0x47, 0x4C};
inline constexpr std::uint8_t binaryIIId2 = 0x02;

}  // namespace disks::nufx
