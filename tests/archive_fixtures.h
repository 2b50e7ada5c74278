// Builds ShrinkIt (NuFX) archives byte by byte from readable records and
// threads, and compresses thread data with LZW/1 or LZW/2 the way ShrinkIt
// does, so that tests can state an archive in a few lines. The layouts and
// the CRC are written out here by offset, independently of the product's
// declarations in disks/, so that a wrong declaration or CRC is caught.
#pragma once

#include "tests/fixtures.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

// CRC-16 with polynomial $1021, most significant bit first.
std::uint16_t crc16(const Bytes& data, std::uint16_t seed = 0);

// NuFX thread formats.
namespace nufxformat {
inline constexpr std::uint16_t none = 0, squeeze = 1, lzw1 = 2, lzw2 = 3, compress12 = 4, compress16 = 5,
                               deflate = 6, bzip2 = 7;
}

// How the fixture's compressor treats each 4096-byte chunk: like ShrinkIt,
// using RLE and LZW only where they make the chunk smaller, unless told never
// to use one of them.
struct Compression {
    bool rle = true;
    bool lzw = true;
    std::uint8_t delimiter = 0xDB;
    std::uint8_t volume = 0;
};

// What the compressor did with one chunk.
struct ChunkShape {
    bool rle = false;        // the RLE output was kept
    bool lzw = false;        // the LZW output was kept
    bool tableCleared = false;  // LZW/2: a clear code was written in this chunk
    bool operator==(const ChunkShape&) const = default;
};

struct Compressed {
    Bytes bytes;
    std::vector<ChunkShape> chunks;
};

Compressed lzw1(const Bytes& data, const Compression& how = {});
Compressed lzw2(const Bytes& data, const Compression& how = {});

// The RLE step alone on one chunk: runs of four or more bytes, and every
// delimiter byte, as delimiter, byte, count - 1.
Bytes rleChunk(const Bytes& chunk, std::uint8_t delimiter = 0xDB);

// One thread: its header fields and the bytes stored for it.
struct ArchiveThread {
    std::uint16_t threadClass = 2;
    std::uint16_t format = nufxformat::none;
    std::uint16_t kind = 0;
    std::uint16_t crc = 0;
    std::uint32_t threadEof = 0;
    Bytes stored;  // comp_eof is its size
};

// Threads as GS/ShrinkIt writes them; the CRC is the version 3 thread CRC of `data`.
ArchiveThread dataFork(const Bytes& data);
ArchiveThread dataForkLzw1(const Bytes& data, const Compression& how = {});
ArchiveThread dataForkLzw2(const Bytes& data, const Compression& how = {});
ArchiveThread resourceFork(const Bytes& data);
ArchiveThread diskImage(const Bytes& data, std::uint16_t format = nufxformat::none);  // thread_eof left 0
ArchiveThread comment(const std::string& text, std::size_t reserved = 200);
// A data fork stored as `format` with `stored` as its bytes (the fixture does
// not compress with formats other than 0, 2 and 3).
ArchiveThread dataForkStoredAs(std::uint16_t format, const Bytes& data, const Bytes& stored);

struct ArchiveRecord {
    std::string name;            // written as a filename thread, first, unless nameInHeader
    bool nameInHeader = false;   // the old in-header filename instead
    std::uint8_t separator = ':';
    std::uint16_t version = 3;   // 0: no option list field
    std::uint16_t fileSystem = 1;
    std::uint32_t fileType = 0;
    std::uint32_t auxType = 0;       // disk records: block count
    std::uint16_t storageType = 1;   // disk records: block size
    std::vector<ArchiveThread> threads;
    bool badHeaderCrc = false;
};

// A ProDOS file record with a data fork.
ArchiveRecord fileRecord(const std::string& name, std::uint32_t fileType, std::uint32_t auxType, ArchiveThread data);
// A disk record: 512-byte blocks, block count from the image's size.
ArchiveRecord diskRecord(const std::string& name, const Bytes& image, std::uint16_t format = nufxformat::none);

struct ArchiveOptions {
    std::optional<std::uint32_t> recordCount;  // default: the records given
    bool badMasterCrc = false;
};

// Master header, then each record: header, thread headers, thread data.
Bytes shrinkItArchive(const std::vector<ArchiveRecord>& records, const ArchiveOptions& options = {});

// `archive` behind a 128-byte Binary II header for a file of type $E0/$8002,
// padded to a multiple of 128 bytes (.bxy).
Bytes binaryIIWrapped(const Bytes& archive, const std::string& name = "SONGS.BXY");

// Bytes that look like music data: repeating phrases with some variation, a
// little incompressible noise and runs, from a seed.
Bytes musicLikeBytes(std::size_t length, std::uint32_t seed = 1);
// Bytes no compressor makes smaller.
Bytes noiseBytes(std::size_t length, std::uint32_t seed = 1);

}  // namespace fixture
