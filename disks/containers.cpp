#include "disks/containers.h"

#include "disks/apple_single.h"
#include "disks/block_image.h"
#include "disks/diskcopy.h"
#include "disks/dos_order.h"
#include "disks/gzip.h"
#include "disks/macbinary.h"
#include "disks/prodos.h"
#include "disks/two_img.h"
#include "disks/woz.h"
#include "disks/zip.h"

#include <algorithm>

namespace disks {

namespace {

// Wrappers inside wrappers are taken off this many times at most.
constexpr unsigned maxWrappers = 8;

// A file that only a wrapper held, as a volume of that one file.
class SingleFileVolume final : public StoredVolume {
public:
    SingleFileVolume(std::string name, const Unwrapped& unwrapped, Bytes bytes) : bytes_(std::move(bytes))
    {
        StoredFile file;
        file.name = std::move(name);
        file.fileType = unwrapped.fileType.value_or(0);
        file.auxType = unwrapped.auxType;
        file.length = bytes_.size();
        files_.push_back(std::move(file));
    }

protected:
    StoredBytes readFile(std::size_t) const override { return {bytes_, {}}; }

private:
    Bytes bytes_;
};

// A volume with damage found below its catalogue (a WOZ image's tracks that
// cannot be decoded) told before the catalogue's own.
class NotedVolume final : public StoredVolume {
public:
    NotedVolume(std::unique_ptr<StoredVolume> inner, const std::vector<std::string>& notes) : inner_(std::move(inner))
    {
        listAs(*inner_, notes);
    }

    StoredBytes readStart(std::size_t index, std::size_t count) const override
    {
        return inner_->readStart(index, count);
    }

protected:
    StoredBytes readFile(std::size_t index) const override { return inner_->read(index); }

private:
    std::unique_ptr<StoredVolume> inner_;
};

// The ProDOS volume on the blocks of a WOZ or DiskCopy image; `unreadable`
// blocks, with `damage` saying why, are not read.
OpenedVolume openBlocks(Bytes blocks, const std::vector<std::string>& damage, const std::string& what,
                        std::vector<bool> unreadable = {})
{
    const std::size_t length = blocks.size();
    BlockImage image(std::move(blocks), 0, length);
    image.markUnreadable(std::move(unreadable));
    if (!prodos::holdsVolume(image)) {
        std::string refusal = "the " + what + " holds no ProDOS volume";
        if (!damage.empty())
            refusal += " (" + damage.front() +
                       (damage.size() > 1 ? ", and " + std::to_string(damage.size() - 1) + " more damage" : "") + ")";
        return {nullptr, refusal};
    }
    std::unique_ptr<StoredVolume> volume = prodos::openVolume(std::move(image));
    if (!damage.empty())
        volume = std::make_unique<NotedVolume>(std::move(volume), damage);
    return {std::move(volume), {}};
}

OpenedVolume openWoz(const Bytes& file)
{
    woz::Blocks blocks = woz::blocks(file);
    if (!blocks.refusal.empty())
        return {nullptr, blocks.refusal};
    return openBlocks(std::move(blocks.bytes), blocks.damage, "WOZ image", std::move(blocks.unreadable));
}

OpenedVolume openDiskCopy(const Bytes& file)
{
    diskcopy::Blocks blocks = diskcopy::blocks(file);
    if (!blocks.refusal.empty())
        return {nullptr, blocks.refusal};
    return openBlocks(std::move(blocks.bytes), {}, "DiskCopy image");
}

bool holdsVolumeAtBlock2(const Bytes& bytes)
{
    const std::size_t length = bytes.size();
    return prodos::holdsVolume(BlockImage(bytes, 0, length));
}

// The name a file held by a wrapper is listed under when the wrapper gives
// none: the container's own name without the wrapper's extension.
std::string heldFileName(const std::string& containerName)
{
    std::string name = applesingle::withoutAsExtension(containerName);
    for (const char* extension : {".gz", ".bin", ".GZ", ".BIN"})
        if (name.size() > std::char_traits<char>::length(extension) && name.ends_with(extension))
            name.resize(name.size() - std::char_traits<char>::length(extension));
    return name.empty() ? std::string("file") : name;
}

}  // namespace

Unwrapped unwrap(Bytes bytes, ExpansionBudget& budget)
{
    Unwrapped result;
    result.bytes = std::move(bytes);
    for (; result.layers < maxWrappers; ++result.layers) {
        if (macbinary::isMacBinary(result.bytes)) {
            macbinary::DataFork fork = macbinary::dataFork(result.bytes);
            result.bytes = std::move(fork.bytes);
            result.name = std::move(fork.name);
        } else if (gzip::isGzip(result.bytes)) {
            gzip::Expanded expanded = gzip::expand(result.bytes, budget);
            if (!expanded.damage.empty()) {
                result.damage = std::move(expanded.damage);
                result.bytes.clear();
                return result;
            }
            result.bytes = std::move(expanded.bytes);
            if (!expanded.name.empty())
                result.name = std::move(expanded.name);
        } else if (applesingle::isAppleSingle(result.bytes)) {
            applesingle::Contents contents = applesingle::contents(result.bytes);
            if (!contents.damage.empty()) {
                result.damage = std::move(contents.damage);
                result.bytes.clear();
                return result;
            }
            result.bytes = std::move(contents.dataFork);
            if (!contents.realName.empty())
                result.name = std::move(contents.realName);
            result.fileType = contents.fileType;
            result.auxType = contents.auxType;
        } else {
            return result;
        }
    }
    result.damage = "wrappers are nested more than " + std::to_string(maxWrappers) + " deep";
    result.bytes.clear();
    return result;
}

bool looksLikeContainer(const Bytes& head, std::uint64_t size)
{
    if (woz::isWoz(head) || diskcopy::isDiskCopy(head) || gzip::isGzip(head) || zip::isZip(head) ||
        applesingle::isAppleSingle(head) || mayBeShrinkItArchive(head) || twoimg::isTwoImg(head))
        return true;
    // MacBinary's forks are checked against the whole file's size.
    if (macbinary::startsMacBinary(head, std::min<std::uint64_t>(size, maxExpandedFile)))
        return true;
    if (holdsVolumeAtBlock2(head))
        return true;
    return size == dosorder::diskSize && holdsVolumeAtBlock2(dosorder::toProdosOrder(head.data(), head.size()));
}

OpenedContainer openNestedContainer(Bytes bytes, SharedBudget budget, unsigned nesting, const std::string& name)
{
    Unwrapped inner = unwrap(std::move(bytes), *budget);
    if (!inner.damage.empty())
        return {{nullptr, inner.damage}, false};
    if (woz::isWoz(inner.bytes))
        return {openWoz(inner.bytes), false};
    if (diskcopy::isDiskCopy(inner.bytes))
        return {openDiskCopy(inner.bytes), false};
    if (zip::isZip(inner.bytes))
        return {zip::openZipArchive(std::move(inner.bytes), std::move(budget), nesting), true};
    if (mayBeShrinkItArchive(inner.bytes))
        return {openShrinkItArchive(std::move(inner.bytes)), true};
    if (inner.layers == 0)
        return {openDiskImage(std::move(inner.bytes)), false};
    OpenedVolume image = openDiskImage(inner.bytes);
    if (image.volume || !image.refusal.empty())
        return {std::move(image), false};
    // What the wrapper held is neither: a file of its own (a song, perhaps).
    std::string held = safeNamePart(inner.name);
    if (held.empty() || held == "." || held == "..")
        held = heldFileName(name);
    Bytes heldBytes = std::move(inner.bytes);
    return {{std::make_unique<SingleFileVolume>(std::move(held), inner, std::move(heldBytes)), {}}, false};
}

std::optional<OpenedContainer> openContainerInPlace(const Bytes& head, std::shared_ptr<const BytesInPlace> file)
{
    // What openNestedContainer would take before a disk image, and the
    // AppleDouble files a batch passes over.
    if (head.size() < containerHeadLength && head.size() != file->size())
        return std::nullopt;
    if (applesingle::isAppleDouble(head) || macbinary::startsMacBinary(head, file->size()) || gzip::isGzip(head) ||
        applesingle::isAppleSingle(head) || woz::isWoz(head) || diskcopy::isDiskCopy(head) || zip::isZip(head) ||
        mayBeShrinkItArchive(head))
        return std::nullopt;
    std::optional<OpenedVolume> image = openDiskImageInPlace(head, std::move(file));
    if (!image)
        return std::nullopt;
    return OpenedContainer{std::move(*image), false};
}

OpenedContainer openContainer(Bytes bytes)
{
    return openNestedContainer(std::move(bytes), std::make_shared<ExpansionBudget>(), 0, {});
}

}  // namespace disks
