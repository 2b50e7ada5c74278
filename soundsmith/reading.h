// Small reading helpers the song, DOC bank and ASIF readers share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

namespace soundsmith {

// Reads up to `count` bytes into `into` and says how many came; where a
// reader does not look at the result, the bytes the file cannot give keep
// the value they had.
inline std::size_t readUpTo(std::FILE* file, void* into, std::size_t count)
{
    return count == 0 ? 0 : std::fread(into, 1, count, file);
}

// Reads exactly `count` bytes into `into`; false on a short read. Reading
// nothing always succeeds (an empty pattern plane is an ordinary read).
inline bool readExactly(std::FILE* file, void* into, std::size_t count)
{
    return readUpTo(file, into, count) == count;
}

// Reads one byte; a byte that cannot be read counts as 0.
inline std::uint8_t readByteOrZero(std::FILE* file)
{
    const int c = std::fgetc(file);
    return c == EOF ? 0 : static_cast<std::uint8_t>(c);
}

// The size of the open file, 0 when it is not a regular file. Sizes read from
// a file are checked against this before anything is allocated for them.
inline std::uint64_t fileSize(std::FILE* file)
{
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0)
        return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

// Bytes from the current position to the end of the file.
inline std::uint64_t bytesLeft(std::FILE* file)
{
    const long position = std::ftell(file);
    const std::uint64_t size = fileSize(file);
    if (position < 0 || static_cast<std::uint64_t>(position) >= size)
        return 0;
    return size - static_cast<std::uint64_t>(position);
}

}  // namespace soundsmith
