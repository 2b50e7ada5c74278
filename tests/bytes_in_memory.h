// Bytes "on disk" for reading a disk image in place, held in memory: the
// file can be made to shrink, or to fail with an error over a range, as a
// file on disk may while a batch reads it.
#pragma once

#include "files/bytes_in_place.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace fixture {

class BytesInMemory final : public BytesInPlace {
public:
    explicit BytesInMemory(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)), present_(bytes_.size()) {}

    std::uint64_t size() const override { return bytes_.size(); }

    bool readAt(std::uint64_t offset, std::size_t count, std::uint8_t* into, std::string& error) const override
    {
        if (offset < failingEnd_ && offset + count > failingStart_) {
            error = "Input/output error";
            return false;
        }
        if (offset > present_ || count > present_ - offset)
            return false;
        std::memcpy(into, bytes_.data() + offset, count);
        return true;
    }

    // From now on only the first `size` bytes are there.
    void shrinkTo(std::uint64_t size) { present_ = std::min<std::uint64_t>(size, bytes_.size()); }
    // From now on reading any of the bytes [start, end) fails.
    void failBetween(std::uint64_t start, std::uint64_t end)
    {
        failingStart_ = start;
        failingEnd_ = end;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::atomic<std::uint64_t> present_;
    std::atomic<std::uint64_t> failingStart_ = 0;
    std::atomic<std::uint64_t> failingEnd_ = 0;
};

}  // namespace fixture
