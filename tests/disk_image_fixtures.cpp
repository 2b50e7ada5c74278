#include "tests/disk_image_fixtures.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace fixture {

namespace {

constexpr std::size_t block = 512;
constexpr std::size_t entryLength = 0x27;
constexpr std::size_t entriesPerBlock = 13;

void putLe16(Bytes& b, std::size_t at, std::uint16_t v)
{
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

void putLe24(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (std::size_t i = 0; i < 3; ++i)
        b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

void putLe32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (std::size_t i = 0; i < 4; ++i)
        b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

std::string upper(std::string name)
{
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// The GS/OS flags word for a mixed-case name: bit 15, and bit 14 - i for
// each lower-case character i; 0 when the name has none.
std::uint16_t lowerCaseWord(const std::string& name)
{
    std::uint16_t word = 0;
    for (std::size_t i = 0; i < name.size() && i < 15; ++i)
        if (std::islower(static_cast<unsigned char>(name[i])))
            word = static_cast<std::uint16_t>(word | (0x4000u >> i));
    return word == 0 ? 0 : static_cast<std::uint16_t>(word | 0x8000);
}

std::size_t blocksFor(std::size_t bytes)
{
    return (bytes + block - 1) / block;
}

bool allZero(const Bytes& data, std::size_t from, std::size_t length)
{
    const std::size_t end = std::min(data.size(), from + length);
    return std::all_of(data.begin() + static_cast<long>(std::min(from, end)), data.begin() + static_cast<long>(end),
                       [](std::uint8_t b) { return b == 0; });
}

// How one fork was laid out: what its entry (or mini-entry) says.
struct ForkPlace {
    std::uint8_t storageType;
    std::uint16_t keyBlock;
    std::uint16_t blocksUsed;
    std::uint32_t eof;
};

}  // namespace

class ProdosLayout {
public:
    explicit ProdosLayout(const ProdosImageBuilder& builder)
        : builder_(builder), total_(builder.totalBlocks_)
    {
        image_.bytes.assign(std::size_t{total_} * block, 0);
        used_.assign(total_, false);
        used_.at(0) = used_.at(1) = true;
        // The boot blocks hold a loader: never zeros, so a reader that took a
        // sparse block's zero pointer for block 0 would be seen.
        for (std::size_t i = 0; i < 2 * block; ++i)
            image_.bytes[i] = static_cast<std::uint8_t>(0x38 + i % 251);
    }

    ProdosImage build()
    {
        const auto& root = builder_.nodes_[0];
        const std::uint16_t volumeBlocks = static_cast<std::uint16_t>(std::max<std::size_t>(4, directoryBlockCount(root)));
        const std::vector<std::uint16_t> volumeDirectory = allocateChain(volumeBlocks);
        const std::uint16_t bitmap = allocate();
        for (std::size_t i = 1; i < (total_ + 4095) / 4096; ++i)
            allocate();
        if (builder_.blocksFrom_ > next_)
            next_ = builder_.blocksFrom_;

        writeVolumeHeader(volumeDirectory[0], bitmap, root);
        image_.directoryBlocks[""] = volumeDirectory;
        image_.keyBlocks[""] = volumeDirectory[0];
        writeEntries(root, volumeDirectory);
        writeBitmap(bitmap);
        return std::move(image_);
    }

private:
    using Node = ProdosImageBuilder::Node;

    static std::size_t directoryBlockCount(const Node& folder)
    {
        return (folder.children.size() + 1 + entriesPerBlock - 1) / entriesPerBlock;
    }

    std::uint16_t allocate()
    {
        if (next_ >= total_)
            throw std::runtime_error("the test volume is full");
        used_[next_] = true;
        return static_cast<std::uint16_t>(next_++);
    }

    std::size_t at(std::uint16_t number) const { return std::size_t{number} * block; }

    // A chain of directory blocks linked by their previous/next pointers.
    std::vector<std::uint16_t> allocateChain(std::size_t count)
    {
        std::vector<std::uint16_t> chain;
        for (std::size_t i = 0; i < std::max<std::size_t>(count, 1); ++i)
            chain.push_back(allocate());
        for (std::size_t i = 0; i < chain.size(); ++i) {
            putLe16(image_.bytes, at(chain[i]), i == 0 ? 0 : chain[i - 1]);
            putLe16(image_.bytes, at(chain[i]) + 2, i + 1 < chain.size() ? chain[i + 1] : 0);
        }
        return chain;
    }

    void writeName(std::size_t entry, std::uint8_t storageType, const std::string& name)
    {
        const std::string stored = upper(name);
        if (stored.empty() || stored.size() > 15)
            throw std::invalid_argument("a ProDOS name has 1 to 15 characters: " + name);
        image_.bytes[entry] = static_cast<std::uint8_t>((storageType << 4) | stored.size());
        std::copy(stored.begin(), stored.end(), image_.bytes.begin() + static_cast<long>(entry + 1));
    }

    std::uint16_t liveEntries(const Node& folder) const
    {
        return static_cast<std::uint16_t>(std::count_if(folder.children.begin(), folder.children.end(),
                                                        [&](int c) { return !builder_.nodes_[c].deleted; }));
    }

    void writeVolumeHeader(std::uint16_t keyBlock, std::uint16_t bitmap, const Node& root)
    {
        const std::size_t header = at(keyBlock) + 4;
        writeName(header, 0xF, builder_.volumeName_);
        putLe16(image_.bytes, header + 0x16, lowerCaseWord(builder_.volumeName_));
        image_.bytes[header + 0x1E] = 0xC3;
        image_.bytes[header + 0x1F] = entryLength;
        image_.bytes[header + 0x20] = entriesPerBlock;
        putLe16(image_.bytes, header + 0x21, liveEntries(root));
        putLe16(image_.bytes, header + 0x23, bitmap);
        putLe16(image_.bytes, header + 0x25, static_cast<std::uint16_t>(total_));
    }

    void writeFolderHeader(std::uint16_t keyBlock, const Node& folder, std::uint16_t parentBlock,
                           std::size_t parentEntryNumber)
    {
        const std::size_t header = at(keyBlock) + 4;
        writeName(header, 0xE, folder.name);
        image_.bytes[header + 0x10] = 0x75;
        image_.bytes[header + 0x1E] = 0xC3;
        image_.bytes[header + 0x1F] = entryLength;
        image_.bytes[header + 0x20] = entriesPerBlock;
        putLe16(image_.bytes, header + 0x21, liveEntries(folder));
        putLe16(image_.bytes, header + 0x23, parentBlock);
        image_.bytes[header + 0x25] = static_cast<std::uint8_t>(parentEntryNumber);
        image_.bytes[header + 0x26] = entryLength;
    }

    // The entries of `folder` in its chain of blocks (the header is slot 0).
    void writeEntries(const Node& folder, const std::vector<std::uint16_t>& chain)
    {
        for (std::size_t k = 0; k < folder.children.size(); ++k) {
            const Node& child = builder_.nodes_[folder.children[k]];
            const std::size_t slot = k + 1;
            const std::uint16_t holder = chain[slot / entriesPerBlock];
            const std::size_t entry = at(holder) + 4 + (slot % entriesPerBlock) * entryLength;
            writeEntry(child, entry, holder, slot % entriesPerBlock + 1, chain[0]);
        }
    }

    void writeEntry(const Node& node, std::size_t entry, std::uint16_t holder, std::size_t entryNumber,
                    std::uint16_t directoryKey)
    {
        ForkPlace place{};
        std::uint8_t fileType = 0x0F;
        std::uint16_t auxType = 0;
        if (node.deleted) {
            place = {0x1, 0xFFFF, 1, 100};
            fileType = 0x04;
        } else if (node.isFolder) {
            const std::vector<std::uint16_t> chain = allocateChain(directoryBlockCount(node));
            writeFolderHeader(chain[0], node, holder, entryNumber);
            image_.directoryBlocks[node.path] = chain;
            writeEntries(node, chain);
            place = {0xD, chain[0], static_cast<std::uint16_t>(chain.size()),
                     static_cast<std::uint32_t>(chain.size() * block)};
        } else {
            const DiskFile& file = builder_.files_[node.fileIndex];
            place = file.storage == Storage::extended ? layForked(file) : layFork(file.data, file.storage, file.sparse);
            fileType = file.fileType;
            auxType = file.auxType;
        }
        writeName(entry, place.storageType, node.deleted ? "OLD.FILE" : node.name);
        image_.bytes[entry + 0x10] = fileType;
        putLe16(image_.bytes, entry + 0x11, place.keyBlock);
        putLe16(image_.bytes, entry + 0x13, place.blocksUsed);
        putLe24(image_.bytes, entry + 0x15, place.eof);
        putLe16(image_.bytes, entry + 0x1C, node.deleted ? 0 : lowerCaseWord(node.name));
        image_.bytes[entry + 0x1E] = 0xE3;
        putLe16(image_.bytes, entry + 0x1F, auxType);
        putLe16(image_.bytes, entry + 0x25, directoryKey);
        if (node.deleted) {
            image_.bytes[entry] = 0;
            return;
        }
        image_.entryOffsets[node.path] = entry;
        image_.keyBlocks[node.path] = place.keyBlock;
    }

    void writeData(std::uint16_t number, const Bytes& data, std::size_t from)
    {
        const std::size_t length = std::min(block, data.size() - std::min(from, data.size()));
        std::copy_n(data.begin() + static_cast<long>(from), length, image_.bytes.begin() + static_cast<long>(at(number)));
    }

    void putPointer(std::uint16_t indexBlock, std::size_t i, std::uint16_t pointer)
    {
        image_.bytes[at(indexBlock) + i] = static_cast<std::uint8_t>(pointer);
        image_.bytes[at(indexBlock) + 256 + i] = static_cast<std::uint8_t>(pointer >> 8);
    }

    // An index block over up to 256 data blocks from byte `from` of `data`.
    std::uint16_t layIndex(const Bytes& data, std::size_t from, std::size_t dataBlocks, bool sparse, std::uint16_t& used)
    {
        const std::uint16_t index = allocate();
        ++used;
        for (std::size_t i = 0; i < dataBlocks; ++i) {
            const std::size_t offset = from + i * block;
            if (sparse && allZero(data, offset, block))
                continue;
            const std::uint16_t number = allocate();
            ++used;
            writeData(number, data, offset);
            putPointer(index, i, number);
        }
        return index;
    }

    ForkPlace layFork(const Bytes& data, Storage storage, bool sparse)
    {
        if (storage == Storage::automatic)
            storage = data.size() <= block ? Storage::seedling : data.size() <= 256 * block ? Storage::sapling : Storage::tree;
        const auto eof = static_cast<std::uint32_t>(data.size());
        const std::size_t dataBlocks = blocksFor(data.size());
        std::uint16_t used = 0;
        if (storage == Storage::seedling) {
            const std::uint16_t key = allocate();
            writeData(key, data, 0);
            return {0x1, key, 1, eof};
        }
        if (storage == Storage::sapling) {
            const std::uint16_t key = layIndex(data, 0, std::min<std::size_t>(dataBlocks, 256), sparse, used);
            return {0x2, key, used, eof};
        }
        const std::uint16_t master = allocate();
        ++used;
        for (std::size_t j = 0; j * 256 < std::max<std::size_t>(dataBlocks, 1); ++j) {
            const std::size_t from = j * 256 * block;
            if (sparse && allZero(data, from, 256 * block))
                continue;
            putPointer(master, j, layIndex(data, from, std::min<std::size_t>(dataBlocks - j * 256, 256), sparse, used));
        }
        return {0x3, master, used, eof};
    }

    // A forked file: its extended key block holds the two forks' mini-entries.
    ForkPlace layForked(const DiskFile& file)
    {
        const std::uint16_t key = allocate();
        const ForkPlace dataFork = layFork(file.data, Storage::automatic, file.sparse);
        const ForkPlace resourceFork = layFork(file.resourceFork, Storage::automatic, false);
        for (const auto& [offset, fork] : {std::pair{std::size_t{0}, dataFork}, std::pair{std::size_t{0x100}, resourceFork}}) {
            image_.bytes[at(key) + offset] = fork.storageType;
            putLe16(image_.bytes, at(key) + offset + 1, fork.keyBlock);
            putLe16(image_.bytes, at(key) + offset + 3, fork.blocksUsed);
            putLe24(image_.bytes, at(key) + offset + 5, fork.eof);
        }
        return {0x5, key, static_cast<std::uint16_t>(1 + dataFork.blocksUsed + resourceFork.blocksUsed), block};
    }

    // A set bit marks a free block.
    void writeBitmap(std::uint16_t bitmap)
    {
        for (std::uint32_t n = 0; n < total_; ++n)
            if (!used_[n])
                image_.bytes[at(bitmap) + n / 8] |= static_cast<std::uint8_t>(0x80 >> (n % 8));
    }

    const ProdosImageBuilder& builder_;
    std::uint32_t total_;
    std::uint32_t next_ = 2;
    std::vector<bool> used_;
    ProdosImage image_;
};

void ProdosImage::setByte(std::size_t offset, std::uint8_t value)
{
    bytes.at(offset) = value;
}

void ProdosImage::setLe16(std::size_t offset, std::uint16_t value)
{
    putLe16(bytes, offset, value);
}

void ProdosImage::setNextBlock(std::uint16_t directoryBlock, std::uint16_t next)
{
    setLe16(std::size_t{directoryBlock} * block + 2, next);
}

void ProdosImage::setKeyPointer(const std::string& path, std::uint16_t keyBlock)
{
    setLe16(entryOffset(path) + 0x11, keyBlock);
}

void ProdosImage::setStorageByte(const std::string& path, std::uint8_t value)
{
    setByte(entryOffset(path), value);
}

void ProdosImage::setIndexPointer(const std::string& path, std::size_t i, std::uint16_t pointer)
{
    const std::size_t index = std::size_t{keyBlock(path)} * block;
    setByte(index + i, static_cast<std::uint8_t>(pointer));
    setByte(index + 256 + i, static_cast<std::uint8_t>(pointer >> 8));
}

ProdosImageBuilder::ProdosImageBuilder(std::string volumeName, std::uint32_t totalBlocks)
    : volumeName_(std::move(volumeName)), totalBlocks_(totalBlocks)
{
}

int ProdosImageBuilder::folderNode(const std::string& path)
{
    int current = 0;
    std::size_t start = 0;
    while (start < path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string name = path.substr(start, slash - start);
        const std::string sub = path.substr(0, slash);
        int found = -1;
        for (int c : nodes_[current].children)
            if (nodes_[c].isFolder && nodes_[c].path == sub)
                found = c;
        if (found < 0) {
            nodes_.push_back(Node{.name = name, .path = sub, .isFolder = true});
            found = static_cast<int>(nodes_.size() - 1);
            nodes_[current].children.push_back(found);
        }
        current = found;
        start = slash + 1;
    }
    return current;
}

ProdosImageBuilder& ProdosImageBuilder::file(DiskFile file)
{
    const std::size_t slash = file.path.rfind('/');
    const int parent = folderNode(slash == std::string::npos ? "" : file.path.substr(0, slash));
    const std::string name = slash == std::string::npos ? file.path : file.path.substr(slash + 1);
    nodes_.push_back(Node{.name = name, .path = file.path, .fileIndex = static_cast<int>(files_.size())});
    nodes_[parent].children.push_back(static_cast<int>(nodes_.size() - 1));
    files_.push_back(std::move(file));
    return *this;
}

ProdosImageBuilder& ProdosImageBuilder::folder(const std::string& path)
{
    folderNode(path);
    return *this;
}

ProdosImageBuilder& ProdosImageBuilder::deletedEntry(const std::string& folder)
{
    const int parent = folderNode(folder);
    nodes_.push_back(Node{.name = "", .path = "", .deleted = true});
    nodes_[parent].children.push_back(static_cast<int>(nodes_.size() - 1));
    return *this;
}

ProdosImageBuilder& ProdosImageBuilder::blocksFrom(std::uint32_t firstBlock)
{
    blocksFrom_ = firstBlock;
    return *this;
}

ProdosImage ProdosImageBuilder::build() const
{
    return ProdosLayout(*this).build();
}

Bytes twoImg(const Bytes& disk, std::uint32_t format, bool zeroDataLength)
{
    Bytes file(64, 0);
    const std::string signature = "2IMGXGS!";
    std::copy(signature.begin(), signature.end(), file.begin());
    putLe16(file, 0x08, 64);
    putLe16(file, 0x0A, 1);
    putLe32(file, 0x0C, format);
    putLe32(file, 0x14, format == 1 ? static_cast<std::uint32_t>(disk.size() / block) : 0);
    putLe32(file, 0x18, 64);
    putLe32(file, 0x1C, zeroDataLength ? 0 : static_cast<std::uint32_t>(disk.size()));
    return concat({file, disk});
}

Bytes dosOrder(const Bytes& prodosOrder)
{
    // DOS logical sectors (first half, second half) of ProDOS block 8 t + i.
    constexpr std::uint8_t halves[8][2] = {{0, 14}, {13, 12}, {11, 10}, {9, 8}, {7, 6}, {5, 4}, {3, 2}, {1, 15}};
    if (prodosOrder.size() != 143360)
        throw std::invalid_argument("a DOS-order image holds 140K");
    Bytes sectors(prodosOrder.size());
    for (std::size_t b = 0; b < 280; ++b) {
        const std::size_t track = b / 8;
        for (std::size_t half = 0; half < 2; ++half)
            std::copy_n(prodosOrder.begin() + static_cast<long>(b * block + half * 256), 256,
                        sectors.begin() + static_cast<long>((track * 16 + halves[b % 8][half]) * 256));
    }
    return sectors;
}

}  // namespace fixture
