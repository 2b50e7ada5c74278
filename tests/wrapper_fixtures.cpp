#include "tests/wrapper_fixtures.h"

#include "common/bytes.h"
#include "tests/archive_fixtures.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace fixture {

namespace {

// Field writers at an offset of a fixture, in each byte order (the values
// are cut to the field's width, as the layouts' fields are).
void put16le(Bytes& b, std::size_t at, std::uint32_t v)
{
    writeLe16(b.data() + at, static_cast<std::uint16_t>(v));
}
void put32le(Bytes& b, std::size_t at, std::uint32_t v)
{
    writeLe32(b.data() + at, v);
}
void put16be(Bytes& b, std::size_t at, std::uint32_t v)
{
    writeBe16(b.data() + at, static_cast<std::uint16_t>(v));
}
void put32be(Bytes& b, std::size_t at, std::uint32_t v)
{
    writeBe32(b.data() + at, v);
}
void append(Bytes& to, const Bytes& more)
{
    to.insert(to.end(), more.begin(), more.end());
}
void appendText(Bytes& to, const std::string& s)
{
    to.insert(to.end(), s.begin(), s.end());
}

std::uint32_t crc32Of(const Bytes& data, std::size_t from = 0)
{
    return static_cast<std::uint32_t>(crc32(0L, data.data() + from, static_cast<uInt>(data.size() - from)));
}

// ---- GCR ------------------------------------------------------------------

// The disk bytes for the six-bit values 0-63 (Apple's 6-and-2 write table).
constexpr std::array<std::uint8_t, 64> gcrCode = {
    0x96, 0x97, 0x9A, 0x9B, 0x9D, 0x9E, 0x9F, 0xA6, 0xA7, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB2, 0xB3,
    0xB4, 0xB5, 0xB6, 0xB7, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xCB, 0xCD, 0xCE, 0xCF, 0xD3,
    0xD6, 0xD7, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE5, 0xE6, 0xE7, 0xE9, 0xEA, 0xEB, 0xEC,
    0xED, 0xEE, 0xEF, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

// A track's bit stream, most significant bit first.
class BitTrack {
public:
    void byte(std::uint8_t value)
    {
        for (int i = 7; i >= 0; --i)
            bit((value >> i) & 1);
    }
    void bytes(std::initializer_list<std::uint8_t> values)
    {
        for (std::uint8_t v : values)
            byte(v);
    }
    void six(unsigned value) { byte(gcrCode.at(value & 0x3F)); }
    // Self-sync bytes: FF and two zero bits.
    void sync(int count)
    {
        for (int i = 0; i < count; ++i) {
            byte(0xFF);
            bit(0);
            bit(0);
        }
    }
    std::size_t bitCount() const { return bits_; }
    Bytes data() const { return data_; }

private:
    void bit(unsigned b)
    {
        if (bits_ % 8 == 0)
            data_.push_back(0);
        if (b)
            data_.back() |= static_cast<std::uint8_t>(0x80 >> (bits_ % 8));
        ++bits_;
    }
    Bytes data_;
    std::size_t bits_ = 0;
};

void fourAndFour(BitTrack& track, std::uint8_t value)
{
    track.byte(static_cast<std::uint8_t>((value >> 1) | 0xAA));
    track.byte(static_cast<std::uint8_t>(value | 0xAA));
}

// One 256-byte sector in 6-and-2: 86 values of the low bit pairs (bits
// swapped), 256 of the high six bits, each written XOR the one before, then
// the last value as the checksum.
void sector525(BitTrack& track, const std::uint8_t* data, bool damaged)
{
    std::array<std::uint8_t, 342> values{};
    for (std::size_t i = 0; i < 256; ++i) {
        const std::uint8_t b = data[i];
        const unsigned pair = ((b & 1) << 1) | ((b >> 1) & 1);
        values[i % 86] = static_cast<std::uint8_t>(values[i % 86] | (pair << (2 * (i / 86))));
        values[86 + i] = static_cast<std::uint8_t>(b >> 2);
    }
    std::uint8_t previous = 0;
    for (std::uint8_t v : values) {
        track.six(v ^ previous);
        previous = v;
    }
    track.six(damaged ? previous ^ 1 : previous);
}

// ProDOS sector l of a track lies at physical sector 2 l (l < 8) or
// 2 (l - 8) + 1.
constexpr std::array<unsigned, 16> physicalOfProdosSector = {0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15};

Bytes trackBits525(const Bytes& disk, unsigned trackNumber, bool damaged)
{
    std::array<const std::uint8_t*, 16> byPhysical{};
    for (unsigned l = 0; l < 16; ++l)
        byPhysical[physicalOfProdosSector[l]] = disk.data() + trackNumber * 4096 + l * 256;
    BitTrack track;
    track.sync(48);
    for (unsigned sector = 0; sector < 16; ++sector) {
        track.bytes({0xD5, 0xAA, 0x96});
        const std::uint8_t volume = 254;
        fourAndFour(track, volume);
        fourAndFour(track, static_cast<std::uint8_t>(trackNumber));
        fourAndFour(track, static_cast<std::uint8_t>(sector));
        fourAndFour(track, static_cast<std::uint8_t>(volume ^ trackNumber ^ sector));
        track.bytes({0xDE, 0xAA, 0xEB});
        track.sync(6);
        track.bytes({0xD5, 0xAA, 0xAD});
        sector525(track, byPhysical[sector], damaged);
        track.bytes({0xDE, 0xAA, 0xEB});
        track.sync(16);
    }
    return track.data();
}

// One 3.5" sector's 524 bytes in groups of three, with Apple's three running
// checksums: each group's high bits first, then the low six bits of each.
void sector35(BitTrack& track, const Bytes& bytes524, bool damaged)
{
    unsigned a = 0, b = 0, c = 0;  // running sums
    std::size_t i = 0;
    for (int group = 0; group < 175; ++group) {
        const bool last = group == 174;
        const unsigned va = bytes524[i++];
        const unsigned vb = bytes524[i++];
        const unsigned vc = last ? 0 : bytes524[i++];
        c = ((c << 1) | (c >> 7)) & 0xFF;
        const unsigned ea = va ^ c;
        a += va + (c & 1);
        const unsigned eb = vb ^ (a & 0xFF);
        b += vb + (a >> 8);
        a &= 0xFF;
        unsigned ec = 0;
        if (!last) {
            ec = vc ^ (b & 0xFF);
            c += vc + (b >> 8);
            b &= 0xFF;
            c &= 0xFF;
        }
        track.six(((ea >> 2) & 0x30) | ((eb >> 4) & 0x0C) | ((ec >> 6) & 0x03));
        track.six(ea);
        track.six(eb);
        if (!last)
            track.six(ec);
    }
    if (damaged)
        a ^= 1;
    track.six(((a >> 2) & 0x30) | ((b >> 4) & 0x0C) | ((c >> 6) & 0x03));
    track.six(a);
    track.six(b);
    track.six(c);
}

unsigned sectorsOn35(unsigned track)
{
    return 12 - track / 16;
}

Bytes trackBits35(const Bytes& disk, std::size_t firstBlock, unsigned trackNumber, unsigned side, bool damaged)
{
    BitTrack track;
    track.sync(64);
    const unsigned sectors = sectorsOn35(trackNumber);
    // 2:1 interleave, as the IIgs formats 3.5" disks.
    std::vector<unsigned> order;
    for (unsigned start = 0; start < 2; ++start)
        for (unsigned s = start; s < sectors; s += 2)
            order.push_back(s);
    for (unsigned sector : order) {
        const unsigned sideByte = (side << 5) | (trackNumber >> 6);
        const unsigned format = 0x22;
        track.bytes({0xD5, 0xAA, 0x96});
        track.six(trackNumber & 0x3F);
        track.six(sector);
        track.six(sideByte);
        track.six(format);
        track.six((trackNumber & 0x3F) ^ sector ^ sideByte ^ format);
        track.bytes({0xDE, 0xAA});
        track.sync(5);
        track.bytes({0xD5, 0xAA, 0xAD});
        track.six(sector);
        Bytes bytes524(12, 0);
        const std::uint8_t* block = disk.data() + (firstBlock + sector) * 512;
        bytes524.insert(bytes524.end(), block, block + 512);
        sector35(track, bytes524, damaged);
        track.bytes({0xDE, 0xAA});
        track.sync(20);
    }
    return track.data();
}

struct WozTrack {
    Bytes bits;
    std::size_t bitCount;
};

Bytes wozFile(int diskType, unsigned sides, const std::array<std::uint8_t, 160>& map,
              const std::vector<WozTrack>& tracks, int version)
{
    Bytes file;
    appendText(file, version == 1 ? "WOZ1" : "WOZ2");
    append(file, {0xFF, 0x0A, 0x0D, 0x0A, 0, 0, 0, 0});
    // INFO: 60 bytes.
    Bytes info(60, 0);
    info[0] = static_cast<std::uint8_t>(version);
    info[1] = static_cast<std::uint8_t>(diskType);
    const std::string creator = "tunePorter tests";
    for (std::size_t i = 0; i < 32; ++i)
        info[5 + i] = i < creator.size() ? static_cast<std::uint8_t>(creator[i]) : ' ';
    info[37] = static_cast<std::uint8_t>(sides);
    appendText(file, "INFO");
    Bytes size(4);
    put32le(size, 0, 60);
    append(file, size);
    append(file, info);
    appendText(file, "TMAP");
    put32le(size, 0, 160);
    append(file, size);
    append(file, Bytes(map.begin(), map.end()));
    appendText(file, "TRKS");
    if (version == 1) {
        Bytes records;
        for (const WozTrack& t : tracks) {
            Bytes record(6656, 0);
            if (t.bits.size() > 6646)
                throw std::runtime_error("track too long for WOZ1");
            std::copy(t.bits.begin(), t.bits.end(), record.begin());
            put16le(record, 6646, static_cast<std::uint32_t>(t.bits.size()));
            put16le(record, 6648, static_cast<std::uint32_t>(t.bitCount));
            append(records, record);
        }
        put32le(size, 0, static_cast<std::uint32_t>(records.size()));
        append(file, size);
        append(file, records);
    } else {
        // 160 entries, then each track's bits from block 3 on.
        Bytes entries(160 * 8, 0);
        Bytes data;
        std::size_t block = 3;
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            Bytes bits = tracks[i].bits;
            bits.resize((bits.size() + 511) / 512 * 512, 0);
            put16le(entries, i * 8, static_cast<std::uint32_t>(block));
            put16le(entries, i * 8 + 2, static_cast<std::uint32_t>(bits.size() / 512));
            put32le(entries, i * 8 + 4, static_cast<std::uint32_t>(tracks[i].bitCount));
            block += bits.size() / 512;
            append(data, bits);
        }
        put32le(size, 0, static_cast<std::uint32_t>(entries.size() + data.size()));
        append(file, size);
        append(file, entries);
        if (file.size() != 3 * 512)
            throw std::runtime_error("WOZ2 track data must start at block 3");
        append(file, data);
    }
    put32le(file, 8, crc32Of(file, 12));
    return file;
}

WozTrack wozTrack(Bytes bits)
{
    const std::size_t count = bits.size() * 8;
    return {std::move(bits), count};
}

}  // namespace

Bytes woz525(const Bytes& prodosOrder, const WozOptions& options)
{
    std::array<std::uint8_t, 160> map;
    map.fill(0xFF);
    std::vector<WozTrack> tracks;
    for (unsigned t = 0; t < std::min(35u, options.trackCount); ++t) {
        tracks.push_back(wozTrack(trackBits525(prodosOrder, t, options.damagedTrack == t)));
        if (options.quarterTrackOff) {
            map[4 * t + 1] = static_cast<std::uint8_t>(t);
            continue;
        }
        map[4 * t] = static_cast<std::uint8_t>(t);
        if (t > 0)
            map[4 * t - 1] = static_cast<std::uint8_t>(t);
        map[4 * t + 1] = static_cast<std::uint8_t>(t);
    }
    return wozFile(1, 1, map, tracks, options.version);
}

Bytes woz35(const Bytes& blocks, const WozOptions& options)
{
    const unsigned sides = blocks.size() / 512 == 800 ? 1 : 2;
    std::array<std::uint8_t, 160> map;
    map.fill(0xFF);
    std::vector<WozTrack> tracks;
    std::size_t firstBlock = 0;
    for (unsigned t = 0; t < 80; ++t)
        for (unsigned side = 0; side < sides; ++side) {
            if (t >= options.trackCount) {
                firstBlock += sectorsOn35(t);
                continue;
            }
            map[t * 2 + side] = static_cast<std::uint8_t>(tracks.size());
            tracks.push_back(wozTrack(trackBits35(blocks, firstBlock, t, side, options.damagedTrack == t * 2 + side)));
            firstBlock += sectorsOn35(t);
        }
    return wozFile(2, sides, map, tracks, options.version);
}

Bytes diskCopy(const Bytes& blocks, const std::string& name, bool wrongChecksum)
{
    Bytes file(84, 0);
    file[0] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), file.begin() + 1);
    const std::size_t tagBytes = blocks.size() / 512 * 12;
    put32be(file, 0x40, static_cast<std::uint32_t>(blocks.size()));
    put32be(file, 0x44, static_cast<std::uint32_t>(tagBytes));
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < blocks.size(); i += 2) {
        sum += static_cast<std::uint32_t>((blocks[i] << 8) | blocks[i + 1]);
        sum = (sum >> 1) | (sum << 31);
    }
    put32be(file, 0x48, wrongChecksum ? sum ^ 0x10 : sum);
    put32be(file, 0x4C, 0);
    file[0x50] = blocks.size() == 819200 ? 1 : 0;
    file[0x51] = blocks.size() == 819200 ? 0x24 : 0x12;
    put16be(file, 0x52, 0x0100);
    append(file, blocks);
    file.resize(file.size() + tagBytes, 0);
    return file;
}

Bytes macBinary(const Bytes& data, const std::string& name)
{
    Bytes file(128, 0);
    file[1] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), file.begin() + 2);
    const std::string typeAndCreator = "dImgdCpy";
    std::copy(typeAndCreator.begin(), typeAndCreator.end(), file.begin() + 65);
    put32be(file, 83, static_cast<std::uint32_t>(data.size()));
    put32be(file, 87, 0);
    file[122] = 129;
    file[123] = 129;
    put16be(file, 124, crc16(Bytes(file.begin(), file.begin() + 124)));
    append(file, data);
    file.resize((file.size() + 127) / 128 * 128, 0);
    return file;
}

namespace {

Bytes appleFile(std::uint32_t magic, const std::vector<std::pair<std::uint32_t, Bytes>>& entries)
{
    Bytes file(26 + 12 * entries.size(), 0);
    put32be(file, 0, magic);
    put32be(file, 4, 0x00020000);
    put16be(file, 24, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        put32be(file, 26 + 12 * i, entries[i].first);
        put32be(file, 26 + 12 * i + 4, static_cast<std::uint32_t>(file.size()));
        put32be(file, 26 + 12 * i + 8, static_cast<std::uint32_t>(entries[i].second.size()));
        append(file, entries[i].second);
    }
    return file;
}

Bytes prodosInfo(std::uint16_t fileType, std::uint32_t auxType)
{
    Bytes info(8, 0);
    put16be(info, 0, 0xC3);
    put16be(info, 2, fileType);
    put32be(info, 4, auxType);
    return info;
}

}  // namespace

Bytes appleSingle(const Bytes& data, const std::string& realName, std::uint16_t fileType, std::uint32_t auxType)
{
    return appleFile(0x00051600, {{3, Bytes(realName.begin(), realName.end())},
                                  {11, prodosInfo(fileType, auxType)},
                                  {1, data}});
}

Bytes appleDouble(const std::string& realName, std::uint16_t fileType, std::uint32_t auxType)
{
    return appleFile(0x00051607, {{3, Bytes(realName.begin(), realName.end())}, {11, prodosInfo(fileType, auxType)}});
}

Bytes deflated(const Bytes& data, bool zlibStream)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, zlibStream ? MAX_WBITS : -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    return out;
}

Bytes zipArchive(const std::vector<ZipMember>& members)
{
    Bytes file;
    Bytes central;
    for (const ZipMember& member : members) {
        const Bytes stored = member.deflate ? deflated(member.data) : member.data;
        const std::uint32_t size = member.statedSize.value_or(static_cast<std::uint32_t>(member.data.size()));
        const std::uint32_t crc = crc32Of(member.data);
        const std::uint16_t method = member.deflate ? 8 : 0;
        const std::size_t offset = file.size();
        Bytes local(30, 0);
        put32le(local, 0, 0x04034B50);
        put16le(local, 4, 20);
        put16le(local, 8, method);
        put32le(local, 14, crc);
        put32le(local, 18, static_cast<std::uint32_t>(stored.size()));
        put32le(local, 22, size);
        put16le(local, 26, static_cast<std::uint32_t>(member.name.size()));
        append(file, local);
        appendText(file, member.name);
        append(file, stored);
        Bytes entry(46, 0);
        put32le(entry, 0, 0x02014B50);
        put16le(entry, 4, 0x031E);
        put16le(entry, 6, 20);
        put16le(entry, 10, method);
        put32le(entry, 16, crc);
        put32le(entry, 20, static_cast<std::uint32_t>(stored.size()));
        put32le(entry, 24, size);
        put16le(entry, 28, static_cast<std::uint32_t>(member.name.size()));
        put32le(entry, 42, static_cast<std::uint32_t>(offset));
        append(central, entry);
        appendText(central, member.name);
    }
    const std::size_t centralOffset = file.size();
    append(file, central);
    Bytes end(22, 0);
    put32le(end, 0, 0x06054B50);
    put16le(end, 8, static_cast<std::uint32_t>(members.size()));
    put16le(end, 10, static_cast<std::uint32_t>(members.size()));
    put32le(end, 12, static_cast<std::uint32_t>(central.size()));
    put32le(end, 16, static_cast<std::uint32_t>(centralOffset));
    append(file, end);
    return file;
}

Bytes gzipped(const Bytes& data, const std::string& name)
{
    Bytes file = {0x1F, 0x8B, 0x08, static_cast<std::uint8_t>(name.empty() ? 0 : 0x08), 0, 0, 0, 0, 0, 3};
    if (!name.empty()) {
        appendText(file, name);
        file.push_back(0);
    }
    append(file, deflated(data));
    Bytes trailer(8);
    put32le(trailer, 0, crc32Of(data));
    put32le(trailer, 4, static_cast<std::uint32_t>(data.size()));
    append(file, trailer);
    return file;
}

}  // namespace fixture
