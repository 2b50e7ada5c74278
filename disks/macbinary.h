// MacBinary (I, II and III): a Macintosh file's two forks and Finder
// information in one file, as Macintosh tools pass disk images along. A
// 128-byte header, then the data fork and the resource fork, each padded to
// a multiple of 128 bytes. Every value is big-endian.
#pragma once

#include "common/bytes.h"
#include "disks/stored_volume.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace disks::macbinary {

struct Header {
    std::uint8_t oldVersion;        // +$00 0
    std::uint8_t nameLength;        // +$01 1-63
    char name[63];                  // +$02
    char fileType[4];               // +$41
    char creator[4];                // +$45
    std::uint8_t finderFlags;       // +$49
    std::uint8_t zero1;             // +$4A 0
    std::uint8_t location[6];       // +$4B window position, folder ID
    std::uint8_t protectedFlag;     // +$51
    std::uint8_t zero2;             // +$52 0
    Be32 dataForkLength;            // +$53
    Be32 resourceForkLength;        // +$57
    Be32 created;                   // +$5B
    Be32 modified;                  // +$5F
    Be16 commentLength;             // +$63 MacBinary II: the Get Info comment after the forks
    std::uint8_t finderFlags2;      // +$65
    char signature[4];              // +$66 MacBinary III: "mBIN"
    std::uint8_t scriptFlag;        // +$6A
    std::uint8_t extendedFlags;     // +$6B
    std::uint8_t unused[8];         // +$6C
    Be32 unpackedLength;            // +$74
    Be16 secondaryHeaderLength;     // +$78 MacBinary II: bytes between this header and the data fork
    std::uint8_t version;           // +$7A 129 (II) or 130 (III)
    std::uint8_t minimumVersion;    // +$7B
    Be16 crc;                       // +$7C MacBinary II: CRC-16/XMODEM of bytes $00-$7B
    std::uint8_t reserved[2];       // +$7E
};
static_assert(sizeof(Header) == 128);
static_assert(offsetof(Header, dataForkLength) == 0x53 && offsetof(Header, crc) == 0x7C);

// Whether `file` starts with a MacBinary header whose forks fit in it: a
// header with a good CRC (II) or the "mBIN" signature (III); or, for the
// first version, which has neither, a header whose fields all stay in their
// ranges and whose forks end where the file does.
bool isMacBinary(const Bytes& file);
// The same for a file of `fileSize` bytes that starts with `head` (at least
// its header, or all of it), so that a large file need not be read to see.
bool startsMacBinary(const Bytes& head, std::uint64_t fileSize);

// The data fork of a MacBinary file and its name.
struct DataFork {
    Bytes bytes;
    std::string name;
};
DataFork dataFork(const Bytes& file);

}  // namespace disks::macbinary
