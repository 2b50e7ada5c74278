// CRC-16 with the CCITT polynomial $1021, most significant bit first
// (CRC-16/XMODEM when started from 0), as ShrinkIt archives use it: from 0
// for the master and record headers and the LZW/1 data, from $FFFF for the
// thread CRCs of version 3 records.
#pragma once

#include <cstddef>
#include <cstdint>

namespace disks {

// Continues `crc` over `size` bytes at `data`.
std::uint16_t crc16Ccitt(const std::uint8_t* data, std::size_t size, std::uint16_t crc = 0);

}  // namespace disks
