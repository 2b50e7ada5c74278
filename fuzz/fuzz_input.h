// How one fuzz input is split into the files a harness writes, and how the
// seed generator joins files into one input: an options byte, then parts,
// each a 32-bit little-endian length followed by that many bytes. A length
// that runs past the end of the input takes what is left, so every input,
// however mutated, splits into something.
#pragma once

#include "common/bytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzinput {

using Bytes = std::vector<std::uint8_t>;

struct Split {
    std::uint8_t options = 0;
    std::vector<Bytes> parts;

    // Part i, or an empty one when the input ended before it.
    const Bytes& part(std::size_t i) const
    {
        static const Bytes none;
        return i < parts.size() ? parts[i] : none;
    }
};

inline Split split(const std::uint8_t* data, std::size_t size)
{
    Split result;
    if (size == 0)
        return result;
    result.options = data[0];
    std::size_t at = 1;
    while (at < size) {
        std::uint8_t lengthBytes[4] = {};
        for (std::size_t i = 0; i < 4 && at < size; ++i, ++at)
            lengthBytes[i] = data[at];
        const std::size_t length = std::min<std::size_t>(readLe32(lengthBytes), size - at);
        result.parts.emplace_back(data + at, data + at + length);
        at += length;
    }
    return result;
}

inline Bytes join(std::uint8_t options, const std::vector<Bytes>& parts)
{
    Bytes input{options};
    for (const Bytes& part : parts) {
        std::uint8_t lengthBytes[4];
        writeLe32(lengthBytes, static_cast<std::uint32_t>(part.size()));
        input.insert(input.end(), lengthBytes, lengthBytes + 4);
        input.insert(input.end(), part.begin(), part.end());
    }
    return input;
}

}  // namespace fuzzinput
