// The records of a ProDOS volume as they lie in its 512-byte blocks, all
// values little-endian: directory blocks with their 39-byte entries, the
// headers that open the volume directory and each folder, index blocks and
// the extended key block of a forked (GS/OS) file.
#pragma once

#include "common/bytes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace disks::prodos {

constexpr std::size_t blockSize = 512;
constexpr std::uint32_t maxBlocks = 65536;         // block numbers are 16 bits
constexpr std::uint16_t volumeDirectoryBlock = 2;  // key block of the volume directory

// Storage types: the high nibble of an entry's first byte.
enum StorageType : std::uint8_t {
    deletedEntry = 0x0,
    seedling = 0x1,        // the key block is the data (0-512 bytes)
    sapling = 0x2,         // the key block indexes up to 256 data blocks
    tree = 0x3,            // the key block indexes up to 128 index blocks
    pascalArea = 0x4,      // a Pascal area on a ProFile: not a file
    extended = 0x5,        // a forked file: the key block is an extended key block
    subdirectory = 0xD,    // a folder entry: the key pointer leads to the folder
    folderHeader = 0xE,    // first entry of a folder's key block
    volumeHeader = 0xF,    // first entry of the volume directory's key block
};

constexpr std::uint32_t seedlingCapacity = blockSize;           // one data block
constexpr std::uint32_t saplingCapacity = 256 * blockSize;      // one index block of data blocks
constexpr std::uint32_t indexBlockSpan = saplingCapacity;       // bytes under one index block of a tree
constexpr std::size_t treeIndexBlocks = 128;                    // 128 x 128K covers the 24-bit EOF

// A directory entry's first byte: storage type and name length.
constexpr std::uint8_t storageTypeOf(std::uint8_t storageAndNameLength)
{
    return static_cast<std::uint8_t>(storageAndNameLength >> 4);
}
constexpr std::size_t nameLengthOf(std::uint8_t storageAndNameLength)
{
    return storageAndNameLength & 0x0F;
}
constexpr std::size_t maxNameLength = 15;

// GS/OS lower-case flags (a file entry's word at +$1C, the volume header's
// at +$16): with bit 15 set, bit 14 - i set means character i is lower case.
constexpr std::uint16_t lowerCaseFlagsValid = 0x8000;
constexpr bool isLowerCase(std::uint16_t flags, std::size_t character)
{
    return (flags & lowerCaseFlagsValid) && character < maxNameLength && (flags & (0x4000u >> character));
}

// One 39-byte directory entry (file or folder).
struct DirectoryEntry {
    std::uint8_t storageAndNameLength;  // +$00
    char name[15];                      // +$01, upper case A-Z, 0-9, '.'
    std::uint8_t fileType;              // +$10
    Le16 keyPointer;                    // +$11
    Le16 blocksUsed;                    // +$13
    Le24 eof;                           // +$15
    Le32 created;                       // +$18
    Le16 lowerCaseFlags;                // +$1C version / min_version under ProDOS 8
    std::uint8_t access;                // +$1E
    Le16 auxType;                       // +$1F
    Le32 modified;                      // +$21
    Le16 headerPointer;                 // +$25 key block of the directory holding the entry
};
static_assert(sizeof(DirectoryEntry) == 0x27);

// The first entry of the volume directory's key block.
struct VolumeHeader {
    std::uint8_t storageAndNameLength;  // +$00, storage type $F
    char name[15];                      // +$01
    std::uint8_t reserved[6];           // +$10
    Le16 lowerCaseFlags;                // +$16
    Le32 created;                       // +$18
    std::uint8_t version;               // +$1C
    std::uint8_t minVersion;            // +$1D
    std::uint8_t access;                // +$1E
    std::uint8_t entryLength;           // +$1F, $27
    std::uint8_t entriesPerBlock;       // +$20, $0D
    Le16 fileCount;                     // +$21
    Le16 bitmapPointer;                 // +$23
    Le16 totalBlocks;                   // +$25
};
static_assert(sizeof(VolumeHeader) == 0x27);

// The first entry of a folder's key block.
struct FolderHeader {
    std::uint8_t storageAndNameLength;  // +$00, storage type $E
    char name[15];                      // +$01
    std::uint8_t reserved[8];           // +$10, +$10 holds $75
    Le32 created;                       // +$18
    std::uint8_t version;               // +$1C
    std::uint8_t minVersion;            // +$1D
    std::uint8_t access;                // +$1E
    std::uint8_t entryLength;           // +$1F, $27
    std::uint8_t entriesPerBlock;       // +$20, $0D
    Le16 fileCount;                     // +$21
    Le16 parentPointer;                 // +$23 block of the parent holding the folder's entry
    std::uint8_t parentEntryNumber;     // +$25
    std::uint8_t parentEntryLength;     // +$26
};
static_assert(sizeof(FolderHeader) == 0x27);

constexpr std::uint8_t standardEntryLength = sizeof(DirectoryEntry);
constexpr std::uint8_t standardEntriesPerBlock = 13;

// A block of a directory: links to its neighbours in the chain, then 13
// entries; in a key block the first entry is the volume or folder header.
struct DirectoryBlock {
    Le16 previous;  // +$000
    Le16 next;      // +$002, 0 ends the chain
    DirectoryEntry entries[standardEntriesPerBlock];  // +$004
    std::uint8_t unused;                              // +$1FF
};
static_assert(sizeof(DirectoryBlock) == blockSize);

// An index block (and a tree's master index block): pointer i is byte i (low)
// with byte 256 + i (high); a zero pointer stands for a block of zeros.
struct IndexBlock {
    std::uint8_t low[256];
    std::uint8_t high[256];
    std::uint16_t pointer(std::size_t i) const { return static_cast<std::uint16_t>(low[i] | (high[i] << 8)); }
};
static_assert(sizeof(IndexBlock) == blockSize);

// One fork of a forked file, as the extended key block gives it.
struct ForkEntry {
    std::uint8_t storageType;  // +0, seedling, sapling or tree
    Le16 keyBlock;             // +1
    Le16 blocksUsed;           // +3
    Le24 eof;                  // +5
};
static_assert(sizeof(ForkEntry) == 8);

// The key block of a forked file: the data fork's entry at +$000, the
// resource fork's at +$100 (HFS Finder information may follow each at +$08).
struct ExtendedKeyBlock {
    ForkEntry dataFork;                   // +$000
    std::uint8_t dataForkRest[0xF8];      // +$008
    ForkEntry resourceFork;               // +$100
    std::uint8_t resourceForkRest[0xF8];  // +$108
};
static_assert(sizeof(ExtendedKeyBlock) == blockSize);

// A copy of the record of type T found at `p`.
template <typename T>
T recordAt(const std::uint8_t* p)
{
    T record;
    std::memcpy(&record, p, sizeof record);
    return record;
}

}  // namespace disks::prodos
