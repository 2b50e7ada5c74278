#include "disks/diskcopy.h"

#include "disks/prodos_layout.h"

#include <cstdio>

namespace disks::diskcopy {

namespace {

std::string hex32(std::uint32_t value)
{
    char text[12];
    std::snprintf(text, sizeof text, "$%08X", value);
    return text;
}

}  // namespace

std::uint32_t checksum(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        sum += readBe16(data + i);
        sum = (sum >> 1) | (sum << 31);
    }
    return sum;
}

bool isDiskCopy(const Bytes& file)
{
    if (file.size() < sizeof(Header))
        return false;
    const Header header = prodos::recordAt<Header>(file.data());
    return header.privateWord == privateValue && header.nameLength <= sizeof header.name &&
           header.dataSize % prodos::blockSize == 0 && header.dataSize != 0;
}

Blocks blocks(const Bytes& file)
{
    const Header header = prodos::recordAt<Header>(file.data());
    if (header.dataSize > file.size() - sizeof(Header))
        return {{}, "the DiskCopy image is truncated: its blocks run past the end of the file"};
    const std::size_t size = static_cast<std::size_t>(header.dataSize);  // within the file, checked above
    const std::uint8_t* data = file.data() + sizeof(Header);
    const std::uint32_t sum = checksum(data, size);
    if (sum != header.dataChecksum)
        return {{}, "the DiskCopy image's blocks fail their checksum (" + hex32(sum) + ", the header says " +
                        hex32(header.dataChecksum) + ")"};
    return {Bytes(data, data + size), {}};
}

}  // namespace disks::diskcopy
