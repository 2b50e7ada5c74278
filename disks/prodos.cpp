#include "disks/prodos.h"

#include "disks/prodos_layout.h"

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace disks::prodos {

namespace {

// Deeper folders than this are not read: ProDOS paths stop at 64 characters,
// which allows about 32 levels, so only a damaged volume goes further.
constexpr int maxFolderDepth = 64;

constexpr std::size_t headerOffset = offsetof(DirectoryBlock, entries);

// Where a file's data fork lies: its storage type, key block and length.
struct Fork {
    std::uint8_t storageType = seedling;
    std::uint16_t keyBlock = 0;
    std::uint32_t eof = 0;
};

bool isNameCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
}

// A stored name as shown to the user: the GS/OS lower-case flags applied;
// bytes no ProDOS name holds (and a leading '.') shown as '_', so that a
// damaged name can neither hide nor climb folders.
std::string displayName(const char* stored, std::size_t length, std::uint16_t lowerCaseFlags)
{
    std::string name(stored, length);
    for (std::size_t i = 0; i < name.size(); ++i) {
        char& c = name[i];
        if (!isNameCharacter(c) || (i == 0 && c == '.'))
            c = '_';
        else if (c >= 'A' && c <= 'Z' && isLowerCase(lowerCaseFlags, i))
            c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

std::string blockText(std::uint32_t block)
{
    return "block " + std::to_string(block);
}

class ProdosVolume final : public StoredVolume {
public:
    explicit ProdosVolume(BlockImage image)
        : image_(std::move(image)), directoryOf_(image_.blockCount(), notDirectory)
    {
        readDirectory(volumeDirectoryBlock, "", 0);
    }

    StoredBytes readFile(std::size_t index) const override
    {
        if (index >= forks_.size())
            return {{}, "there is no file number " + std::to_string(index) + " in the disk image"};
        return readFork(forks_[index], files_[index].path);
    }

private:
    static constexpr std::uint32_t notDirectory = 0xFFFFFFFF;

    // Reads the directory whose key block is `keyBlock` (the volume directory
    // when `path` is empty), listing its files and reading its folders where
    // their entries stand.
    void readDirectory(std::uint32_t keyBlock, const std::string& path, int depth)
    {
        const std::string where = path.empty() ? "volume directory" : "folder " + path;
        std::uint32_t number = keyBlock;
        for (bool keyBlockRead = false;; keyBlockRead = true) {
            const std::uint8_t* block = image_.block(number);
            if (block == nullptr)
                return note(where + ": " + blockText(number) + " lies outside the disk image");
            if (keyBlockRead && directoryOf_[number] == keyBlock)
                return note(where + ": its chain of blocks loops back to " + blockText(number));
            if (directoryOf_[number] != notDirectory)
                return note(where + ": " + blockText(number) + " belongs to a folder already read");
            directoryOf_[number] = keyBlock;

            const DirectoryBlock directory = recordAt<DirectoryBlock>(block);
            if (!keyBlockRead && !path.empty() && !opensFolder(block))
                return note(where + ": " + blockText(number) + " holds no folder header");
            for (std::size_t i = keyBlockRead ? 0 : 1; i < standardEntriesPerBlock; ++i)
                readEntry(directory.entries[i], path, where + ": entry " + std::to_string(i + 1) + " of " +
                                                          blockText(number), depth);
            if (directory.next == 0)
                return;
            number = directory.next;
        }
    }

    static bool opensFolder(const std::uint8_t* keyBlock)
    {
        const FolderHeader header = recordAt<FolderHeader>(keyBlock + headerOffset);
        return storageTypeOf(header.storageAndNameLength) == folderHeader &&
               header.entryLength == standardEntryLength && header.entriesPerBlock == standardEntriesPerBlock;
    }

    // One entry of a directory in `folder` ("" for the volume directory);
    // `where` names the entry's place for damage notes.
    void readEntry(const DirectoryEntry& entry, const std::string& folder, const std::string& where, int depth)
    {
        const std::uint8_t storage = storageTypeOf(entry.storageAndNameLength);
        if (storage == deletedEntry || storage == pascalArea)
            return;
        const std::size_t nameLength = nameLengthOf(entry.storageAndNameLength);
        if (nameLength == 0)
            return note(where + " has no name");
        const std::string name = displayName(entry.name, nameLength, entry.lowerCaseFlags);
        const std::string path = folder.empty() ? name : folder + "/" + name;

        switch (storage) {
        case seedling:
        case sapling:
        case tree:
            return addFile(entry, path, Fork{storage, entry.keyPointer, entry.eof});
        case extended:
            return addForkedFile(entry, path);
        case subdirectory:
            if (depth >= maxFolderDepth)
                return note("folder " + path + ": folders nested more than " + std::to_string(maxFolderDepth) +
                            " deep are not read");
            return readDirectory(entry.keyPointer, path, depth + 1);
        case folderHeader:
        case volumeHeader:
            return note(where + " is a directory header out of place");
        default:
            return note("file " + path + ": storage type " + std::to_string(storage) + " is not known");
        }
    }

    void addFile(const DirectoryEntry& entry, const std::string& path, const Fork& fork)
    {
        StoredFile file;
        file.path = path;
        file.fileType = entry.fileType;
        file.auxType = entry.auxType;
        file.length = fork.eof;
        files_.push_back(std::move(file));
        forks_.push_back(fork);
    }

    // A forked file is listed with its data fork; the resource fork is left.
    void addForkedFile(const DirectoryEntry& entry, const std::string& path)
    {
        const std::uint8_t* block = image_.block(entry.keyPointer);
        if (block == nullptr)
            return note("file " + path + ": its extended key " + blockText(entry.keyPointer) +
                        " lies outside the disk image");
        const ForkEntry dataFork = recordAt<ExtendedKeyBlock>(block).dataFork;
        if (dataFork.storageType != seedling && dataFork.storageType != sapling && dataFork.storageType != tree)
            return note("file " + path + ": its data fork has storage type " + std::to_string(dataFork.storageType));
        addFile(entry, path, Fork{dataFork.storageType, dataFork.keyBlock, dataFork.eof});
    }

    // The block numbers of the data blocks of `fork`, 0 for a block of
    // zeros; nothing when an index block lies outside the image.
    std::optional<std::vector<std::uint16_t>> dataBlocks(const Fork& fork) const
    {
        const std::size_t count = (std::size_t{fork.eof} + blockSize - 1) / blockSize;
        if (fork.storageType == seedling)
            return std::vector<std::uint16_t>{fork.keyBlock};
        const std::uint8_t* key = image_.block(fork.keyBlock);
        if (key == nullptr)
            return std::nullopt;
        const IndexBlock keyIndex = recordAt<IndexBlock>(key);
        std::vector<std::uint16_t> blocks;
        blocks.reserve(count);
        if (fork.storageType == sapling) {
            for (std::size_t i = 0; i < count; ++i)
                blocks.push_back(keyIndex.pointer(i));
            return blocks;
        }
        for (std::size_t j = 0; blocks.size() < count; ++j) {
            const std::size_t under = std::min<std::size_t>(count - blocks.size(), 256);
            const std::uint16_t indexNumber = keyIndex.pointer(j);
            if (indexNumber == 0) {
                blocks.insert(blocks.end(), under, 0);
                continue;
            }
            const std::uint8_t* indexBlock = image_.block(indexNumber);
            if (indexBlock == nullptr)
                return std::nullopt;
            const IndexBlock index = recordAt<IndexBlock>(indexBlock);
            for (std::size_t i = 0; i < under; ++i)
                blocks.push_back(index.pointer(i));
        }
        return blocks;
    }

    static std::uint32_t capacity(std::uint8_t storageType)
    {
        switch (storageType) {
        case seedling: return seedlingCapacity;
        case sapling: return saplingCapacity;
        default: return static_cast<std::uint32_t>(treeIndexBlocks * indexBlockSpan);
        }
    }

    StoredBytes readFork(const Fork& fork, const std::string& path) const
    {
        if (fork.eof > capacity(fork.storageType))
            return {{}, "the length of " + path + " (" + std::to_string(fork.eof) +
                            " bytes) is more than its storage type can hold"};
        if (fork.eof == 0)
            return {};
        if (fork.keyBlock == 0)
            return {{}, path + " has no key block"};
        const std::optional<std::vector<std::uint16_t>> blocks = dataBlocks(fork);
        const std::string outside = "the blocks of " + path + " lie outside the disk image";
        if (!blocks)
            return {{}, outside};
        for (std::uint16_t number : *blocks)
            if (number != 0 && image_.block(number) == nullptr)
                return {{}, outside};

        StoredBytes result;
        result.bytes.resize(fork.eof);
        for (std::size_t i = 0; i < blocks->size(); ++i) {
            if ((*blocks)[i] == 0)
                continue;
            const std::size_t at = i * blockSize;
            std::memcpy(result.bytes.data() + at, image_.block((*blocks)[i]),
                        std::min(blockSize, result.bytes.size() - at));
        }
        return result;
    }

    void note(std::string damage) { damage_.push_back(std::move(damage)); }

    BlockImage image_;
    std::vector<Fork> forks_;             // the data fork of files_[i]
    std::vector<std::uint32_t> directoryOf_;  // per block: key block of the directory it was read in
};

}  // namespace

bool holdsVolume(const BlockImage& image)
{
    const std::uint8_t* block = image.block(volumeDirectoryBlock);
    if (block == nullptr)
        return false;
    const VolumeHeader header = recordAt<VolumeHeader>(block + headerOffset);
    return storageTypeOf(header.storageAndNameLength) == volumeHeader &&
           nameLengthOf(header.storageAndNameLength) != 0 && header.entryLength == standardEntryLength &&
           header.entriesPerBlock == standardEntriesPerBlock;
}

std::unique_ptr<StoredVolume> openVolume(BlockImage image)
{
    return std::make_unique<ProdosVolume>(std::move(image));
}

}  // namespace disks::prodos
