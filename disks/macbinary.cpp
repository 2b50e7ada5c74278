#include "disks/macbinary.h"

#include "disks/crc16.h"
#include "disks/prodos_layout.h"

#include <algorithm>
#include <cstring>

namespace disks::macbinary {

namespace {

constexpr std::size_t forkPadding = 128;
constexpr std::size_t crcCovers = offsetof(Header, crc);
constexpr char versionThree[4] = {'m', 'B', 'I', 'N'};

std::uint64_t padded(std::uint64_t length)
{
    return (length + forkPadding - 1) / forkPadding * forkPadding;
}

std::uint64_t dataStart(const Header& header)
{
    return sizeof(Header) + padded(header.secondaryHeaderLength);
}

bool fieldsInRange(const Header& header)
{
    return header.oldVersion == 0 && header.zero1 == 0 && header.nameLength >= 1 && header.nameLength <= 63;
}

bool forksFit(const Header& header, std::uint64_t fileSize)
{
    const std::uint64_t end = dataStart(header) + padded(header.dataForkLength) + header.resourceForkLength;
    return header.dataForkLength > 0 && end <= fileSize;
}

}  // namespace

bool isMacBinary(const Bytes& file)
{
    return startsMacBinary(file, file.size());
}

bool startsMacBinary(const Bytes& head, std::uint64_t fileSize)
{
    if (head.size() < sizeof(Header) || fileSize < sizeof(Header))
        return false;
    const Header header = prodos::recordAt<Header>(head.data());
    if (!fieldsInRange(header) || !forksFit(header, fileSize))
        return false;
    if (header.crc != 0 && crc16Ccitt(head.data(), crcCovers) == header.crc)
        return true;
    if (std::memcmp(header.signature, versionThree, sizeof versionThree) == 0)
        return true;
    // The first version: everything after the resource fork length is zero
    // but the dates, and the forks end within the padding of the file's end.
    const bool restZero = header.zero2 == 0 &&
                          std::all_of(head.begin() + offsetof(Header, commentLength), head.begin() + sizeof(Header),
                                      [](std::uint8_t b) { return b == 0; });
    const std::uint64_t end = sizeof(Header) + padded(header.dataForkLength) + padded(header.resourceForkLength);
    return restZero && end >= fileSize && end - fileSize < forkPadding;
}

DataFork dataFork(const Bytes& file)
{
    const Header header = prodos::recordAt<Header>(file.data());
    const std::size_t start = static_cast<std::size_t>(dataStart(header));
    DataFork fork;
    fork.bytes.assign(file.begin() + static_cast<std::ptrdiff_t>(start),
                      file.begin() + static_cast<std::ptrdiff_t>(start + header.dataForkLength));
    fork.name.assign(header.name, header.nameLength);
    return fork;
}

}  // namespace disks::macbinary
