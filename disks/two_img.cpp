#include "disks/two_img.h"

#include "disks/prodos_layout.h"

#include <cstring>

namespace disks::twoimg {

namespace {

constexpr char signature[4] = {'2', 'I', 'M', 'G'};

DiskData refused(std::string why)
{
    DiskData data;
    data.refusal = std::move(why);
    return data;
}

}  // namespace

bool isTwoImg(const Bytes& file)
{
    return file.size() >= sizeof signature && std::memcmp(file.data(), signature, sizeof signature) == 0;
}

DiskData locateDiskData(const Bytes& file)
{
    return locateDiskData(file, file.size());
}

DiskData locateDiskData(const Bytes& head, std::uint64_t fileSize)
{
    if (head.size() < sizeof(Header) || fileSize < sizeof(Header))
        return refused("the 2IMG file is truncated: its header is incomplete");
    const Header header = prodos::recordAt<Header>(head.data());

    const std::uint32_t format = header.imageFormat;
    if (format == nibbles)
        return refused("nibble disk images are not supported");
    if (format != dosOrder && format != prodosOrder)
        return refused("the 2IMG file has an unknown image format (" + std::to_string(format) + ")");

    // A data offset of 0 is taken to mean the data follows the header.
    std::uint64_t offset = header.dataOffset;
    if (offset == 0)
        offset = header.headerLength != 0 ? header.headerLength : sizeof(Header);
    std::uint64_t length = header.dataLength;
    if (length == 0)
        length = std::uint64_t{header.blocks} * prodos::blockSize;
    if (length == 0)
        return refused("the 2IMG file holds no disk data");
    if (offset > fileSize || length > fileSize - offset)
        return refused("the 2IMG file is truncated: its disk data runs past the end of the file");

    DiskData data;
    data.offset = static_cast<std::size_t>(offset);
    data.length = static_cast<std::size_t>(length);
    data.format = static_cast<Format>(format);
    return data;
}

}  // namespace disks::twoimg
