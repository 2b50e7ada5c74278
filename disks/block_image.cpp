#include "disks/block_image.h"

#include <algorithm>
#include <cstring>

namespace disks {

namespace {

std::uint32_t blocksIn(std::uint64_t length)
{
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(length / prodos::blockSize, prodos::maxBlocks));
}

}  // namespace

BlockImage::BlockImage(Bytes bytes, std::size_t offset, std::size_t length)
    : bytes_(std::move(bytes)), offset_(offset), blockCount_(blocksIn(length))
{
}

BlockImage::BlockImage(std::shared_ptr<const BytesInPlace> file, std::uint64_t offset, std::uint64_t length)
    : inPlace_(std::make_unique<InPlace>()), blockCount_(blocksIn(length))
{
    inPlace_->file = std::move(file);
    inPlace_->offset = offset;
}

const std::uint8_t* BlockImage::block(std::uint32_t number) const
{
    if (!holds(number))
        return nullptr;
    if (!inPlace_)
        return bytes_.data() + offset_ + std::size_t{number} * prodos::blockSize;
    InPlace& file = *inPlace_;
    const std::lock_guard<std::mutex> lock(file.mutex);
    if (const auto kept = file.kept.find(number); kept != file.kept.end())
        return kept->second->data();
    if (file.failed.contains(number))
        return nullptr;
    auto block = std::make_unique<std::array<std::uint8_t, prodos::blockSize>>();
    std::string error;
    if (!file.file->readAt(file.offset + std::uint64_t{number} * prodos::blockSize, prodos::blockSize, block->data(),
                           error)) {
        file.failed.emplace(number, error.empty() ? "lies outside the disk image" : "cannot be read: " + error);
        return nullptr;
    }
    return file.kept.emplace(number, std::move(block)).first->second->data();
}

std::string BlockImage::missingText(std::uint32_t number) const
{
    if (number < blockCount_ && unreadable(number))
        return "lies on a track that cannot be decoded";
    if (inPlace_) {
        const std::lock_guard<std::mutex> lock(inPlace_->mutex);
        if (const auto failed = inPlace_->failed.find(number); failed != inPlace_->failed.end())
            return failed->second;
    }
    return "lies outside the disk image";
}

bool BlockImage::copyBlocks(const std::vector<std::uint16_t>& numbers, Bytes& into, std::string& why) const
{
    constexpr std::size_t size = prodos::blockSize;
    for (std::size_t i = 0; i < numbers.size() && i * size < into.size(); ++i) {
        if (numbers[i] == 0)
            continue;
        if (!inPlace_) {
            std::memcpy(into.data() + i * size, block(numbers[i]), std::min(size, into.size() - i * size));
            continue;
        }
        // Blocks that follow each other on the disk are read in one go.
        std::size_t run = 1;
        while (i + run < numbers.size() && (i + run) * size < into.size() && numbers[i + run] == numbers[i] + run)
            ++run;
        const std::size_t count = std::min(run * size, into.size() - i * size);
        std::string error;
        if (!inPlace_->file->readAt(inPlace_->offset + std::uint64_t{numbers[i]} * size, count,
                                    into.data() + i * size, error)) {
            why = error.empty() ? "lie outside the disk image" : "cannot be read: " + error;
            return false;
        }
        i += run - 1;
    }
    return true;
}

}  // namespace disks
