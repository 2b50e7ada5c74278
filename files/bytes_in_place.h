// Bytes read where they lie, at any position and from several threads at
// once, instead of copied whole into memory first: the blocks of a large
// disk image on disk are read when a song needs them.
#pragma once

#include "files/file_identity.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class BytesInPlace {
public:
    virtual ~BytesInPlace() = default;

    // How many bytes there are to read (as they were when the bytes were
    // opened; a file may shrink later, which a read then tells).
    virtual std::uint64_t size() const = 0;

    // Reads the `count` bytes at `offset` into `into`. False when they cannot
    // all be read: `error` is then what went wrong ("Input/output error"),
    // or left empty when the bytes are not there (the file shrank).
    virtual bool readAt(std::uint64_t offset, std::size_t count, std::uint8_t* into, std::string& error) const = 0;
};

// The file `path`, kept open to be read in place, at most its first `limit`
// bytes; none unless it can be opened and is still the regular file
// `expected` (the one the caller read the start of).
std::shared_ptr<const BytesInPlace> openInPlace(const std::string& path, const FileIdentity& expected,
                                                std::uint64_t limit);
