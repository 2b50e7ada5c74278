// Builds ProDOS volumes, 2IMG files and DOS-order images from readable
// parameters: a volume name, files by path with their type, aux type, data
// and storage form. The blocks are laid out here by offset, independently of
// the product's own record declarations, so that a wrong declaration is
// caught; the built image remembers where it put every entry and block, so
// that tests can damage it precisely.
#pragma once

#include "tests/fixtures.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fixture {

enum class Storage { automatic, seedling, sapling, tree, extended };

struct DiskFile {
    // Folders joined by "/". A lower-case letter is stored upper case with
    // its GS/OS lower-case flag set (folders too); an all-upper-case name is
    // stored with a flags word of 0.
    std::string path{};
    std::uint8_t fileType = 0x06;
    std::uint16_t auxType = 0;
    Bytes data{};
    // automatic: seedling up to 512 bytes, sapling up to 128K, else tree. A
    // form too small for the data keeps the full length as the EOF but
    // writes only the blocks the form holds.
    Storage storage = Storage::automatic;
    bool sparse = false;   // data blocks (and 128K runs) of zeros get pointer 0, no block
    Bytes resourceFork{};  // written for Storage::extended
};

// The built image and where its pieces lie.
struct ProdosImage {
    Bytes bytes;
    std::map<std::string, std::size_t> entryOffsets;  // path (as given) -> offset of its directory entry
    std::map<std::string, std::uint16_t> keyBlocks;   // path (as given) -> key block; "" is the volume directory
    std::map<std::string, std::vector<std::uint16_t>> directoryBlocks;  // folder path -> its chain of blocks

    std::size_t entryOffset(const std::string& path) const { return entryOffsets.at(path); }
    std::uint16_t keyBlock(const std::string& path) const { return keyBlocks.at(path); }

    void setByte(std::size_t offset, std::uint8_t value);
    void setLe16(std::size_t offset, std::uint16_t value);
    // Damage: a directory block's next pointer, an entry's key pointer or
    // first byte (storage type and name length), pointer i of a file's key
    // (index) block.
    void setNextBlock(std::uint16_t directoryBlock, std::uint16_t next);
    void setKeyPointer(const std::string& path, std::uint16_t block);
    void setStorageByte(const std::string& path, std::uint8_t value);
    void setIndexPointer(const std::string& path, std::size_t i, std::uint16_t block);
};

class ProdosImageBuilder {
public:
    // A volume of `totalBlocks` blocks (280 for 140K, 1600 for 800K, at most
    // 65535); the volume directory takes blocks 2-5 (more if needed), the
    // bitmap follows.
    explicit ProdosImageBuilder(std::string volumeName, std::uint32_t totalBlocks = 280);

    ProdosImageBuilder& file(DiskFile file);
    ProdosImageBuilder& folder(const std::string& path);  // an empty folder (or one made before its files)
    // A deleted entry (first byte zero, the rest left as a file's) in `folder`.
    ProdosImageBuilder& deletedEntry(const std::string& folder);
    // Folders and files get their blocks from `block` on (after the volume
    // directory and bitmap), so that block numbers above 255 are used.
    ProdosImageBuilder& blocksFrom(std::uint32_t block);

    ProdosImage build() const;

private:
    struct Node {
        std::string name;  // as given, mixed case
        std::string path{};
        bool isFolder = false;
        bool deleted = false;
        int fileIndex = -1;
        std::vector<int> children{};
    };
    int folderNode(const std::string& path);

    std::string volumeName_;
    std::uint32_t totalBlocks_;
    std::uint32_t blocksFrom_ = 0;
    std::vector<DiskFile> files_;
    std::vector<Node> nodes_{Node{.name = "", .path = "", .isFolder = true}};

    friend class ProdosLayout;
};

// A 2IMG file holding `disk` in image format `format` (0 DOS order, 1
// ProDOS order, 2 nibbles). With `zeroDataLength` the data length field is 0
// and only the block count gives the size, as some files have it.
Bytes twoImg(const Bytes& disk, std::uint32_t format, bool zeroDataLength = false);

// A 140K ProDOS-order image's blocks shuffled into DOS 3.3 sector order.
Bytes dosOrder(const Bytes& prodosOrder);

}  // namespace fixture
