// Recognises a disk image by its content, whatever its name: a 2IMG file by
// its signature; else a ProDOS-order image with a volume directory at block 2;
// else a 140K image whose volume directory appears once its sectors are taken
// in DOS order.
//
// Sizes: a raw image may have any length that holds block 2 (1,536 bytes on);
// its blocks are the 512-byte blocks wholly present, a partial one at the end
// left out. The block count in the volume header is not trusted: a block it
// claims that the image does not hold is damage wherever it is needed, and
// the blocks present are read. A 2IMG file's disk data must lie inside the
// file, else it is refused as truncated; within it the same rules hold.
//
// An image in ProDOS order on disk may be read in place, block by block as
// its songs need them, instead of whole: the same volume, the same files.
#include "disks/block_image.h"
#include "disks/containers.h"
#include "disks/dos_order.h"
#include "disks/prodos.h"
#include "disks/two_img.h"

namespace disks {

namespace {

OpenedVolume opened(BlockImage image)
{
    OpenedVolume result;
    if (prodos::holdsVolume(image))
        result.volume = prodos::openVolume(std::move(image));
    return result;
}

OpenedVolume openTwoImg(Bytes file)
{
    const twoimg::DiskData data = twoimg::locateDiskData(file);
    if (!data.refusal.empty())
        return {nullptr, data.refusal};
    OpenedVolume result;
    if (data.format == twoimg::dosOrder) {
        Bytes blocks = dosorder::toProdosOrder(file.data() + data.offset, data.length);
        const std::size_t length = blocks.size();
        result = opened(BlockImage(std::move(blocks), 0, length));
    } else
        result = opened(BlockImage(std::move(file), data.offset, data.length));
    if (!result.volume)
        result.refusal = "the 2IMG file holds no ProDOS volume";
    return result;
}

}  // namespace

OpenedVolume openDiskImage(Bytes image)
{
    if (twoimg::isTwoImg(image))
        return openTwoImg(std::move(image));
    if (image.size() == dosorder::diskSize) {
        // Either order is possible for a 140K image; ProDOS order is tried first.
        BlockImage prodosOrder(image, 0, image.size());
        if (prodos::holdsVolume(prodosOrder))
            return opened(std::move(prodosOrder));
        return opened(BlockImage(dosorder::toProdosOrder(image.data(), image.size()), 0, image.size()));
    }
    const std::size_t size = image.size();
    return opened(BlockImage(std::move(image), 0, size));
}

std::optional<OpenedVolume> openDiskImageInPlace(const Bytes& head, std::shared_ptr<const BytesInPlace> file)
{
    std::uint64_t offset = 0;
    std::uint64_t length = file->size();
    if (twoimg::isTwoImg(head)) {
        const twoimg::DiskData data = twoimg::locateDiskData(head, file->size());
        if (!data.refusal.empty() || data.format != twoimg::prodosOrder)
            return std::nullopt;
        offset = data.offset;
        length = data.length;
    }
    BlockImage image(std::move(file), offset, length);
    if (!prodos::holdsVolume(image))
        return std::nullopt;
    return opened(std::move(image));
}

}  // namespace disks
