// Builds the containers disks are kept in today from readable parameters:
// WOZ images (5.25" and 3.5" tracks written as GCR bit streams), DiskCopy
// 4.2 images, MacBinary, AppleSingle and AppleDouble files, zip archives and
// gzip files. The layouts, the GCR tables and the checksums are written out
// here by offset, independently of the product's declarations in disks/;
// only deflate and the CRC-32 come from zlib.
#pragma once

#include "tests/fixtures.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

struct WozOptions {
    int version = 2;           // 1 or 2
    // 5.25": each track at quarter-track position 4t, and at 4t - 1 and
    // 4t + 1 as the drive would read it; with `quarterTrackOff` only at 4t + 1.
    bool quarterTrackOff = false;
    // A track (5.25": its number; 3.5": track * 2 + side) whose data fields
    // are written with wrong checksums.
    std::optional<unsigned> damagedTrack{};
    // Only the first this many tracks are written (3.5": on each side).
    unsigned trackCount = 80;
};

// A 5.25" WOZ image of a 140K disk given in ProDOS order (blocks in order).
Bytes woz525(const Bytes& prodosOrder, const WozOptions& options = {});
// A 3.5" WOZ image of a 400K (800 blocks, one side) or 800K (1600 blocks,
// two sides) disk given as its blocks in order.
Bytes woz35(const Bytes& blocks, const WozOptions& options = {});

// A DiskCopy 4.2 image of a 400K or 800K disk, 12 zero tag bytes a block.
Bytes diskCopy(const Bytes& blocks, const std::string& name = "DEMO", bool wrongChecksum = false);

// `data` as a MacBinary II file (a data fork, no resource fork) named `name`.
Bytes macBinary(const Bytes& data, const std::string& name);

// AppleSingle (version 2) of a ProDOS file: its real name, its ProDOS type,
// its data fork. AppleDouble: the same without the data fork.
Bytes appleSingle(const Bytes& data, const std::string& realName, std::uint16_t fileType, std::uint32_t auxType);
Bytes appleDouble(const std::string& realName, std::uint16_t fileType, std::uint32_t auxType);

struct ZipMember {
    std::string name;
    Bytes data;
    bool deflate = true;
    std::optional<std::uint32_t> statedSize{};  // the size the headers state, when not the data's
};
Bytes zipArchive(const std::vector<ZipMember>& members);

// `data` deflated, bare (as zip members hold it) or as a zlib stream (as
// NufxLib writes ShrinkIt's deflate threads).
Bytes deflated(const Bytes& data, bool zlibStream = false);

// `data` as a gzip file (one member, with its original name when given).
Bytes gzipped(const Bytes& data, const std::string& name = "");

}  // namespace fixture
