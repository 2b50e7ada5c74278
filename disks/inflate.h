// zlib's inflate over bytes held in memory, into a buffer of a size given in
// advance: the one expansion zip members and ShrinkIt deflate threads share.
// Each reader words what the outcome means for its own files.
#pragma once

#include "disks/stored_volume.h"

#include <cstddef>
#include <cstdint>

namespace disks {

struct Inflation {
    bool started = true;    // false: zlib could not start
    bool damaged = false;   // the data cannot be inflated
    bool ended = false;     // the stream ended within the buffer
    std::size_t produced = 0;  // bytes written into the buffer
};

// Inflates the `size` bytes at `data` into `into`, never past its size;
// `windowBits` as zlib's inflateInit2 takes them (negative for bare deflate,
// MAX_WBITS for a zlib stream).
Inflation inflateInto(const std::uint8_t* data, std::size_t size, int windowBits, Bytes& into);

}  // namespace disks
