// Lays a benchmark collection (written by make_collection) into the shapes
// songs come in from Apple II machines:
//
//     make_containers image COLLECTION IMAGE [BLOCKS]
//     make_containers host-names COLLECTION DIRECTORY
//
// `image` writes a ProDOS-order hard-disk image of BLOCKS blocks (default
// 65535, 32 MB) with the folders own, shared and asif: first the shared
// instrument files (DOC.DATA, the ASIF files), then the songs in the order of
// their numbers, each with its own bank, as many as the volume holds. Songs
// are files of type $D5/$0007, DOC banks $06/$0000, ASIF files $D8/$0002.
// Prints "songs N" (the songs laid in: the first N of the collection, the
// same files as `make_collection DIR N` writes) and "blocks_used B".
//
// `host-names` makes DIRECTORY/own, shared and asif with a hard link to each
// file of the collection named as nulib2 reads a ProDOS type from a host
// file name: tune00000.ss#d50007, DOC.DATA#060000, PIANO#d80002.
#include "tests/disk_image_fixtures.h"
#include "tests/fixtures.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t blockSize = 512;
constexpr std::uint32_t entriesPerBlock = 13;

struct ProdosType {
    std::uint8_t fileType;
    std::uint16_t auxType;
};

constexpr ProdosType songType{0xD5, 0x0007};
constexpr ProdosType bankType{0x06, 0x0000};
constexpr ProdosType asifType{0xD8, 0x0002};

const char* const folders[] = {"own", "shared", "asif"};

bool isSong(const fs::path& path) { return path.extension() == ".ss"; }

// The type a collection file is given: songs end in .ss, banks are DOC.DATA
// and the songs' own NAME.ss.D, everything else in asif/ is an ASIF file.
ProdosType typeOf(const fs::path& path)
{
    if (isSong(path))
        return songType;
    if (path.filename() == "DOC.DATA" || path.extension() == ".D")
        return bankType;
    return asifType;
}

// A song with the files that only it reads (its own bank).
struct SongFiles {
    int number = 0;
    std::vector<fs::path> files;  // relative to the collection, the song first
};

// The number in "tune00042.ss".
int songNumber(const fs::path& song)
{
    const std::string stem = song.stem().string();
    const std::size_t digits = stem.find_first_of("0123456789");
    if (digits == std::string::npos)
        throw std::runtime_error("not a collection song: " + song.string());
    return std::stoi(stem.substr(digits));
}

struct Collection {
    std::vector<fs::path> shared;  // DOC.DATA and the ASIF files
    std::vector<SongFiles> songs;  // by number
};

Collection readCollection(const fs::path& root)
{
    Collection collection;
    for (const char* folder : folders) {
        std::vector<fs::path> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(root / folder))
            if (entry.is_regular_file())
                names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        for (const fs::path& name : names) {
            const fs::path relative = fs::path(folder) / name;
            if (isSong(name)) {
                SongFiles song{.number = songNumber(name), .files = {relative}};
                const fs::path ownBank = fs::path(folder) / (name.string() + ".D");
                if (fs::exists(root / ownBank))
                    song.files.push_back(ownBank);
                collection.songs.push_back(song);
            } else if (name.extension() != ".D") {
                collection.shared.push_back(relative);
            }
        }
    }
    std::sort(collection.songs.begin(), collection.songs.end(),
              [](const SongFiles& a, const SongFiles& b) { return a.number < b.number; });
    return collection;
}

// Blocks a ProDOS file of `size` bytes takes: a seedling is one block, a
// sapling its data blocks and an index block, a tree also one index block per
// 256 data blocks and the master index.
std::uint32_t fileBlocks(std::uintmax_t size)
{
    const auto data = static_cast<std::uint32_t>(std::max<std::uintmax_t>(1, (size + blockSize - 1) / blockSize));
    if (data == 1)
        return 1;
    if (data <= 256)
        return data + 1;
    return data + (data + 255) / 256 + 1;
}

std::uint32_t folderBlocks(std::size_t entries, std::uint32_t least)
{
    return std::max(least, static_cast<std::uint32_t>((entries + 1 + entriesPerBlock - 1) / entriesPerBlock));
}

// The volume's fixed blocks, the folders' blocks and the blocks of `files`.
class BlockCount {
public:
    explicit BlockCount(std::uint32_t totalBlocks) : fixed_(2 + (totalBlocks + 4095) / 4096) {}

    void add(const fs::path& relative, std::uintmax_t size)
    {
        data_ += fileBlocks(size);
        ++entries_[folderIndex(relative)];
    }

    std::uint32_t total() const
    {
        std::uint32_t sum = fixed_ + folderBlocks(std::size(folders), 4) + data_;
        for (std::size_t entries : entries_)
            sum += folderBlocks(entries, 1);
        return sum;
    }

private:
    static std::size_t folderIndex(const fs::path& relative)
    {
        const std::string folder = relative.begin()->string();
        for (std::size_t k = 0; k < std::size(folders); ++k)
            if (folder == folders[k])
                return k;
        throw std::runtime_error("not in a collection folder: " + relative.string());
    }

    std::uint32_t fixed_;  // boot blocks and the volume bitmap
    std::uint32_t data_ = 0;
    std::size_t entries_[std::size(folders)] = {};
};

fixture::DiskFile diskFile(const fs::path& root, const fs::path& relative)
{
    const ProdosType type = typeOf(relative);
    return {.path = relative.generic_string(),
            .fileType = type.fileType,
            .auxType = type.auxType,
            .data = fixture::readFile((root / relative).string())};
}

int writeImage(const fs::path& root, const fs::path& imagePath, std::uint32_t totalBlocks)
{
    const Collection collection = readCollection(root);
    BlockCount count(totalBlocks);
    for (const fs::path& file : collection.shared)
        count.add(file, fs::file_size(root / file));
    std::size_t songs = 0;
    for (; songs < collection.songs.size(); ++songs) {
        BlockCount with = count;
        for (const fs::path& file : collection.songs[songs].files)
            with.add(file, fs::file_size(root / file));
        if (with.total() > totalBlocks)
            break;
        count = with;
    }

    fixture::ProdosImageBuilder builder("SONGS", totalBlocks);
    for (const char* folder : folders)
        builder.folder(folder);
    for (const fs::path& file : collection.shared)
        builder.file(diskFile(root, file));
    for (std::size_t i = 0; i < songs; ++i)
        for (const fs::path& file : collection.songs[i].files)
            builder.file(diskFile(root, file));
    fixture::writeFile(imagePath.string(), builder.build().bytes);
    std::printf("songs %zu\n", songs);
    std::printf("blocks_used %u\n", count.total());
    return 0;
}

// "d50007": nulib2's host-name suffix for a ProDOS type.
std::string typeSuffix(ProdosType type)
{
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "#%02x%04x", type.fileType, type.auxType);
    return suffix;
}

int writeHostNames(const fs::path& root, const fs::path& directory)
{
    for (const char* folder : folders) {
        fs::create_directories(directory / folder);
        for (const fs::directory_entry& entry : fs::directory_iterator(root / folder)) {
            if (!entry.is_regular_file())
                continue;
            const fs::path name = entry.path().filename();
            fs::create_hard_link(entry.path(), directory / folder / (name.string() + typeSuffix(typeOf(name))));
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "image" && (argc == 4 || argc == 5)) {
            const unsigned long blocks = argc == 5 ? std::stoul(argv[4]) : 65535;
            if (blocks < 280 || blocks > 65535)
                throw std::invalid_argument("a ProDOS volume has 280 to 65535 blocks");
            return writeImage(argv[2], argv[3], static_cast<std::uint32_t>(blocks));
        }
        if (mode == "host-names" && argc == 4)
            return writeHostNames(argv[2], argv[3]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_containers: %s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "usage: make_containers image COLLECTION IMAGE [BLOCKS]\n"
                         "       make_containers host-names COLLECTION DIRECTORY\n");
    return 1;
}
