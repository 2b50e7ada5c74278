#include "disks/prodos.h"

#include "disks/prodos_layout.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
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
        : image_(std::move(image)), directoryOf_(image_.blockCount(), notDirectory), fileOf_(image_.blockCount(), 0)
    {
        readDirectory(volumeDirectoryBlock, 0, 0);
    }

    StoredBytes readFile(std::size_t index) const override
    {
        if (index >= forks_.size())
            return {{}, "there is no file number " + std::to_string(index) + " in the disk image"};
        return readFork(index, forks_[index].eof);
    }

    StoredBytes readStart(std::size_t index, std::size_t count) const override
    {
        if (index >= forks_.size())
            return readFile(index);
        return readFork(index, std::min<std::size_t>(count, forks_[index].eof));
    }

private:
    static constexpr std::uint32_t notDirectory = 0xFFFFFFFF;

    // Where a directory entry stands, for damage lines: worded only when
    // there is damage to tell.
    struct EntryPlace {
        std::uint32_t folder;
        std::size_t entry;
        std::uint32_t block;
    };

    std::string folderText(std::uint32_t folder) const
    {
        return folder == 0 ? "volume directory" : "folder " + folderPath(folder);
    }

    std::string placeText(const EntryPlace& place) const
    {
        return folderText(place.folder) + ": entry " + std::to_string(place.entry) + " of " + blockText(place.block);
    }

    static std::string pathIn(const std::string& folder, const std::string& name)
    {
        return folder.empty() ? name : folder + "/" + name;
    }

    // Reads the directory whose key block is `keyBlock` (the volume directory
    // when `folder` is 0), listing its files and reading its folders where
    // their entries stand.
    void readDirectory(std::uint32_t keyBlock, std::uint32_t folder, int depth)
    {
        std::uint32_t number = keyBlock;
        for (bool keyBlockRead = false;; keyBlockRead = true) {
            const std::uint8_t* block = image_.block(number);
            // What is wrong with this block, said of this folder.
            const auto damage = [&](const std::string& what) {
                noteDamage([&] { return folderText(folder) + ": " + what; });
            };
            if (block == nullptr)
                return damage(blockText(number) + " " + image_.missingText(number));
            if (keyBlockRead && directoryOf_[number] == keyBlock)
                return damage("its chain of blocks loops back to " + blockText(number));
            if (directoryOf_[number] != notDirectory)
                return damage(blockText(number) + " belongs to a folder already read");
            if (!keyBlockRead && folder != 0 && !opensFolder(block))
                return damage(blockText(number) + " holds no folder header");
            if (fileOf_[number] != 0)
                return damage(blockText(number) + " already belongs to file " + pathOf(fileOf_[number] - 1));
            directoryOf_[number] = keyBlock;
            if (!keyBlockRead)
                folderOfKey_[keyBlock] = folder;

            const DirectoryBlock directory = recordAt<DirectoryBlock>(block);
            for (std::size_t i = keyBlockRead ? 0 : 1; i < standardEntriesPerBlock; ++i)
                readEntry(directory.entries[i], {folder, i + 1, number}, depth);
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

    // One entry of a directory; `place` tells where it stands.
    void readEntry(const DirectoryEntry& entry, const EntryPlace& place, int depth)
    {
        const std::uint8_t storage = storageTypeOf(entry.storageAndNameLength);
        if (storage == deletedEntry || storage == pascalArea)
            return;
        const std::size_t nameLength = nameLengthOf(entry.storageAndNameLength);
        if (nameLength == 0)
            return noteDamage([&] { return placeText(place) + " has no name"; });
        std::string name = displayName(entry.name, nameLength, entry.lowerCaseFlags);

        switch (storage) {
        case seedling:
        case sapling:
        case tree:
            return addFile(entry, place.folder, std::move(name), Fork{storage, entry.keyPointer, entry.eof}, 0);
        case extended:
            return addForkedFile(entry, place.folder, std::move(name));
        case subdirectory:
            if (depth >= maxFolderDepth)
                return noteDamage([&] {
                    return "folder " + pathIn(folderPath(place.folder), name) + ": folders nested more than " +
                           std::to_string(maxFolderDepth) + " deep are not read";
                });
            return readDirectory(entry.keyPointer, addFolder(place.folder, std::move(name)), depth + 1);
        case folderHeader:
        case volumeHeader:
            return noteDamage([&] { return placeText(place) + " is a directory header out of place"; });
        default:
            return noteDamage([&] {
                return "file " + pathIn(folderPath(place.folder), name) + ": storage type " + std::to_string(storage) +
                       " is not known";
            });
        }
    }

    // Lists the file, unless a block it needs belongs to a file or folder
    // met earlier in the walk (or twice to itself): then it is damage.
    // `extendedKey` is the extended key block of a forked file, else 0.
    void addFile(const DirectoryEntry& entry, std::uint32_t folder, std::string name, const Fork& fork,
                 std::uint16_t extendedKey)
    {
        const std::size_t index = files_.size();
        std::vector<std::uint16_t> blocks = claimedBlocks(fork);
        if (extendedKey != 0)
            blocks.push_back(extendedKey);
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const std::uint16_t number = blocks[i];
            if (directoryOf_[number] == notDirectory && fileOf_[number] == 0) {
                fileOf_[number] = static_cast<std::uint32_t>(index + 1);
                continue;
            }
            const std::uint32_t directory = directoryOf_[number];
            const std::uint32_t owner = fileOf_[number];
            // Give back what this file claimed so far; it is not listed.
            for (std::size_t j = 0; j < i; ++j)
                if (fileOf_[blocks[j]] == index + 1)
                    fileOf_[blocks[j]] = 0;
            return noteDamage([&] {
                const std::string self = "file " + pathIn(folderPath(folder), name);
                const std::string holder = directory != notDirectory ? folderText(folderOfKey_.at(directory))
                                           : owner == index + 1      ? self
                                                                     : "file " + pathOf(owner - 1);
                return self + ": " + blockText(number) + " already belongs to " + holder;
            });
        }
        StoredFile file;
        file.name = std::move(name);
        file.folder = folder;
        file.fileType = entry.fileType;
        file.auxType = entry.auxType;
        file.length = fork.eof;
        files_.push_back(std::move(file));
        forks_.push_back(fork);
    }

    // A forked file is listed with its data fork; the resource fork is left.
    void addForkedFile(const DirectoryEntry& entry, std::uint32_t folder, std::string name)
    {
        const std::uint8_t* block = image_.block(entry.keyPointer);
        if (block == nullptr)
            return noteDamage([&] {
                return "file " + pathIn(folderPath(folder), name) + ": its extended key " +
                       blockText(entry.keyPointer) + " " + image_.missingText(entry.keyPointer);
            });
        const ForkEntry dataFork = recordAt<ExtendedKeyBlock>(block).dataFork;
        if (dataFork.storageType != seedling && dataFork.storageType != sapling && dataFork.storageType != tree)
            return noteDamage([&] {
                return "file " + pathIn(folderPath(folder), name) + ": its data fork has storage type " +
                       std::to_string(dataFork.storageType);
            });
        addFile(entry, folder, std::move(name), Fork{dataFork.storageType, dataFork.keyBlock, dataFork.eof},
                entry.keyPointer);
    }

    // The blocks inside the image that reading the whole of `fork` would
    // use: its index blocks and its data blocks. Nothing for an empty fork or
    // one its storage type cannot hold (reading it is damage anyway); blocks
    // outside the image are left to the read to report.
    std::vector<std::uint16_t> claimedBlocks(const Fork& fork) const
    {
        std::vector<std::uint16_t> blocks;
        if (fork.eof == 0 || fork.eof > capacity(fork.storageType) || !image_.holds(fork.keyBlock) ||
            fork.keyBlock == 0)
            return blocks;
        if (fork.storageType == seedling) {
            blocks.push_back(fork.keyBlock);
            return blocks;
        }
        const std::uint8_t* keyBlock = image_.block(fork.keyBlock);
        if (keyBlock == nullptr)
            return blocks;  // read in place, and it cannot be read
        blocks.push_back(fork.keyBlock);
        const std::size_t count = blockCount(fork.eof);
        const IndexBlock key = recordAt<IndexBlock>(keyBlock);
        const auto addData = [&](const IndexBlock& index, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i)
                if (const std::uint16_t data = index.pointer(i); data != 0 && image_.holds(data))
                    blocks.push_back(data);
        };
        if (fork.storageType == sapling) {
            addData(key, count);
            return blocks;
        }
        for (std::size_t j = 0, done = 0; done < count; ++j, done += 256) {
            const std::uint16_t number = key.pointer(j);
            const std::uint8_t* indexBlock = number == 0 ? nullptr : image_.block(number);
            if (indexBlock == nullptr)
                continue;
            blocks.push_back(number);
            addData(recordAt<IndexBlock>(indexBlock), std::min<std::size_t>(count - done, 256));
        }
        return blocks;
    }

    static std::size_t blockCount(std::size_t bytes) { return (bytes + blockSize - 1) / blockSize; }

    // The block numbers of the first `count` data blocks of `fork`, 0 for a
    // block of zeros; nothing when an index block lies outside the image.
    std::optional<std::vector<std::uint16_t>> dataBlocks(const Fork& fork, std::size_t count) const
    {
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

    // The first `length` bytes of the data fork of files()[index].
    StoredBytes readFork(std::size_t index, std::size_t length) const
    {
        const Fork& fork = forks_[index];
        if (fork.eof > capacity(fork.storageType))
            return {{}, "the length of " + pathOf(index) + " (" + std::to_string(fork.eof) +
                            " bytes) is more than its storage type can hold"};
        if (length == 0)
            return {};
        if (fork.keyBlock == 0)
            return {{}, pathOf(index) + " has no key block"};
        const std::optional<std::vector<std::uint16_t>> blocks = dataBlocks(fork, blockCount(length));
        const auto damaged = [&](const std::string& why) {
            return StoredBytes{{}, "the blocks of " + pathOf(index) + " " + why};
        };
        const auto outside = [&](std::uint32_t number) {
            return damaged(image_.unreadable(number) ? "lie on a track that cannot be decoded"
                                                     : "lie outside the disk image");
        };
        if (!blocks)
            return outside(fork.keyBlock);
        for (std::uint16_t number : *blocks)
            if (number != 0 && !image_.holds(number))
                return outside(number);

        StoredBytes result;
        result.bytes.resize(length);
        if (std::string why; !image_.copyBlocks(*blocks, result.bytes, why))
            return damaged(why);
        return result;
    }

    BlockImage image_;
    std::vector<Fork> forks_;                 // the data fork of files_[i]
    std::vector<std::uint32_t> directoryOf_;  // per block: key block of the directory it was read in
    std::vector<std::uint32_t> fileOf_;       // per block: 1 + the index of the file it belongs to, or 0
    std::map<std::uint32_t, std::uint32_t> folderOfKey_;  // a directory's key block -> its folder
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
