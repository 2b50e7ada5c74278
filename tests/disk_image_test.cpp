// Disk images read as ProDOS volumes: the containers and orders they come in,
// the catalogue walk, every storage form, and damaged images, whose damage
// is reported while every file that can still be reached reads back whole.
#include "disks/containers.h"
#include "disks/stored_volume.h"
#include "tests/bytes_in_memory.h"
#include "tests/disk_image_fixtures.h"
#include "tests/fixtures.h"

#include <gtest/gtest.h>

#include <map>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fixture::Bytes;
using fixture::DiskFile;
using fixture::ProdosImage;
using fixture::ProdosImageBuilder;
using fixture::Storage;

// Bytes that say where they are: no two 512-byte blocks of a file alike.
Bytes pattern(std::size_t length, std::uint8_t seed = 1)
{
    Bytes b(length);
    for (std::size_t i = 0; i < length; ++i)
        b[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 512 * 13 + i / 65536);
    return b;
}

std::vector<std::string> pathsOf(const disks::StoredVolume& volume)
{
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < volume.files().size(); ++i)
        paths.push_back(volume.pathOf(i));
    return paths;
}

// The index of `path` in the volume's list, or -1.
int indexOf(const disks::StoredVolume& volume, const std::string& path)
{
    for (std::size_t i = 0; i < volume.files().size(); ++i)
        if (volume.pathOf(i) == path)
            return static_cast<int>(i);
    return -1;
}

// The image `image` on disk, opened to be read in place, or none when it
// is not an image that is read so.
std::optional<disks::OpenedContainer> openInPlace(const Bytes& image, std::shared_ptr<BytesInPlace> file = nullptr)
{
    const Bytes head = fixture::slice(image, 0, std::min<std::size_t>(image.size(), 200000));
    return disks::openContainerInPlace(head, file ? file : std::make_shared<fixture::BytesInMemory>(image));
}

// Both volumes list the same files, the same damage, and read the same
// bytes (or the same damage) for each file, whole and its first bytes.
void expectSameVolume(const disks::StoredVolume& read, const disks::StoredVolume& inPlace)
{
    EXPECT_EQ(inPlace.damage(), read.damage());
    EXPECT_EQ(inPlace.moreDamage(), read.moreDamage());
    ASSERT_EQ(pathsOf(inPlace), pathsOf(read));
    for (std::size_t i = 0; i < read.files().size(); ++i) {
        SCOPED_TRACE(read.pathOf(i));
        EXPECT_EQ(inPlace.files()[i].fileType, read.files()[i].fileType);
        EXPECT_EQ(inPlace.files()[i].auxType, read.files()[i].auxType);
        EXPECT_EQ(inPlace.files()[i].length, read.files()[i].length);
        const disks::StoredBytes whole = read.read(i);
        const disks::StoredBytes wholeInPlace = inPlace.read(i);
        EXPECT_EQ(wholeInPlace.damage, whole.damage);
        EXPECT_TRUE(wholeInPlace.bytes == whole.bytes);
        EXPECT_EQ(inPlace.readStart(i, 6).bytes, read.readStart(i, 6).bytes);
    }
}

// Opens `image`, failing the test unless a volume came out. A ProDOS-order
// image is opened read in place too, and must give the same volume.
std::unique_ptr<disks::StoredVolume> open(const Bytes& image)
{
    disks::OpenedVolume opened = disks::openDiskImage(image);
    EXPECT_TRUE(opened.volume) << "refusal: " << opened.refusal;
    EXPECT_EQ(opened.refusal, "");
    if (std::optional<disks::OpenedContainer> inPlace = openInPlace(image); inPlace && opened.volume) {
        EXPECT_FALSE(inPlace->isArchive);
        EXPECT_EQ(inPlace->opened.refusal, "");
        EXPECT_TRUE(inPlace->opened.volume);
        if (inPlace->opened.volume)
            expectSameVolume(*opened.volume, *inPlace->opened.volume);
    }
    return std::move(opened.volume);
}

// Every file of `files` is listed with its type, aux type and length, and
// reads back as its data.
void expectFilesRead(const disks::StoredVolume& volume, const std::vector<DiskFile>& files)
{
    for (const DiskFile& file : files) {
        SCOPED_TRACE(file.path);
        const int index = indexOf(volume, file.path);
        ASSERT_GE(index, 0);
        const disks::StoredFile& stored = volume.files()[index];
        EXPECT_EQ(stored.fileType, file.fileType);
        EXPECT_EQ(stored.auxType, file.auxType);
        EXPECT_EQ(stored.length, file.data.size());
        EXPECT_EQ(stored.kind, disks::StoredKind::file);
        const disks::StoredBytes read = volume.read(static_cast<std::size_t>(index));
        EXPECT_EQ(read.damage, "");
        EXPECT_TRUE(read.bytes == file.data) << "read " << read.bytes.size() << " bytes";
    }
}

// A song disk as they come: a song and its bank at the top, instruments in a
// folder.
std::vector<DiskFile> songDiskFiles()
{
    return {
        {.path = "SPACE.HARRIER", .fileType = 0xD5, .auxType = 0x0007, .data = fixture::SongBuilder().patterns(2).bytes()},
        {.path = "SPACE.HARRIER.W", .fileType = 0x06, .auxType = 0x0000, .data = pattern(40000, 3)},
        {.path = "INSTRUMENTS/PIANO", .fileType = 0xD8, .auxType = 0x0002, .data = pattern(700, 5)},
        {.path = "INSTRUMENTS/BASS", .fileType = 0xD8, .auxType = 0x0002, .data = pattern(100, 9)},
        {.path = "README", .fileType = 0x04, .auxType = 0x0000, .data = {'h', 'i'}},
    };
}

Bytes songDisk(std::uint32_t totalBlocks)
{
    ProdosImageBuilder builder("SONGS", totalBlocks);
    for (const DiskFile& file : songDiskFiles())
        builder.file(file);
    return builder.build().bytes;
}

// --- Containers and orders ---------------------------------------------------

TEST(DiskImageContainers, EveryContainerAndOrderListsAndReadsTheSameFiles)
{
    struct Case {
        const char* name;
        Bytes image;
    };
    const Case cases[] = {
        {"800K raw ProDOS order", songDisk(1600)},
        {"140K raw ProDOS order", songDisk(280)},
        {"140K raw DOS order", fixture::dosOrder(songDisk(280))},
        {"2IMG ProDOS order", fixture::twoImg(songDisk(1600), 1)},
        {"2IMG ProDOS order, data length 0", fixture::twoImg(songDisk(1600), 1, true)},
        {"2IMG DOS order", fixture::twoImg(fixture::dosOrder(songDisk(280)), 0)},
        {"raw ProDOS order, 200 blocks", songDisk(200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Those in ProDOS order are read in place too (open compares them).
        const bool dosOrder = std::string_view(c.name).find(" DOS order") != std::string_view::npos;
        EXPECT_EQ(openInPlace(c.image).has_value(), !dosOrder);
        const auto volume = open(c.image);
        ASSERT_TRUE(volume);
        EXPECT_TRUE(volume->damage().empty());
        EXPECT_EQ(pathsOf(*volume), (std::vector<std::string>{"SPACE.HARRIER", "SPACE.HARRIER.W", "INSTRUMENTS/PIANO",
                                                               "INSTRUMENTS/BASS", "README"}));
        expectFilesRead(*volume, songDiskFiles());
    }
}

TEST(DiskImageContainers, ASmallRawVolumeOfAFewBlocksOpens)
{
    const DiskFile file{.path = "TUNE", .fileType = 0xD5, .auxType = 7, .data = pattern(1200)};
    const Bytes image = ProdosImageBuilder("TINY", 16).file(file).build().bytes;
    ASSERT_EQ(image.size(), 16u * 512);
    const auto volume = open(image);
    ASSERT_TRUE(volume);
    expectFilesRead(*volume, {file});
}

TEST(DiskImageContainers, AHardDiskSizeVolumeReadsFilesAtHighBlockNumbers)
{
    const std::vector<DiskFile> files = {
        {.path = "NEAR.THE.END", .data = pattern(3000, 4)},
        {.path = "MUSIC/TUNE", .fileType = 0xD5, .auxType = 7, .data = pattern(140000, 8)},
    };
    ProdosImageBuilder builder("HARD.DISK", 65535);
    builder.blocksFrom(65000);
    for (const DiskFile& file : files)
        builder.file(file);
    const ProdosImage image = builder.build();
    ASSERT_EQ(image.bytes.size(), 65535u * 512);
    EXPECT_GE(image.keyBlock("MUSIC/TUNE"), 65000);
    const auto volume = open(image.bytes);
    ASSERT_TRUE(volume);
    EXPECT_TRUE(volume->damage().empty());
    expectFilesRead(*volume, files);
}

// --- Catalogue ---------------------------------------------------------------

// The volume keeps the files read last; whatever was read before, and in
// whatever order, every read gives that file's own bytes, and each folder
// lists its own files in byte order of their names.
TEST(DiskImageCatalogue, ReadsGiveEachFilesBytesWhateverWasReadBefore)
{
    ProdosImageBuilder builder("KEPT", 1600);
    std::map<std::string, Bytes> contents;
    for (int k = 0; k < 90; ++k) {
        const std::string path = (k % 2 ? "ODD/F" : "F") + std::to_string(100 - k);
        contents[path] = Bytes(static_cast<std::size_t>(1000 + 97 * k), static_cast<std::uint8_t>(k));
        builder.file({.path = path, .data = contents[path]});
    }
    const disks::OpenedVolume opened = disks::openDiskImage(builder.build().bytes);
    ASSERT_TRUE(opened.volume);
    const disks::StoredVolume& volume = *opened.volume;
    ASSERT_EQ(volume.files().size(), 90u);
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < 90; ++i)
        order.push_back(i);
    for (std::size_t i = 90; i-- > 0;)
        order.push_back(i);
    for (std::size_t i = 0; i < 300; ++i)
        order.push_back((i * 37 + i / 7) % 90);
    for (const std::size_t i : order)
        EXPECT_EQ(volume.read(i).bytes, contents.at(volume.pathOf(i))) << volume.pathOf(i);
    const std::uint32_t odd = volume.files()[static_cast<std::size_t>(indexOf(volume, "ODD/F99"))].folder;
    for (const std::uint32_t folder : {0u, odd}) {
        const std::vector<std::size_t>& in = volume.filesIn(folder);
        EXPECT_EQ(in.size(), 45u) << folder;
        for (std::size_t j = 1; j < in.size(); ++j)
            EXPECT_LT(volume.pathOf(in[j - 1]), volume.pathOf(in[j])) << folder;
    }
    EXPECT_EQ(volume.folderPath(odd), "ODD");
    EXPECT_TRUE(volume.filesIn(odd + 1).empty());
}

TEST(DiskImageCatalogue, FilesComeInWalkOrderWithFoldersWhereTheirEntriesStand)
{
    const Bytes image = ProdosImageBuilder("WALK", 280)
                            .file({.path = "ONE", .data = pattern(10)})
                            .file({.path = "A/TWO", .data = pattern(20)})
                            .file({.path = "THREE", .data = pattern(30)})
                            .file({.path = "A/B/FOUR", .data = pattern(40)})
                            .file({.path = "A/FIVE", .data = pattern(50)})
                            .folder("EMPTY")
                            .file({.path = "A/B/C/D/SIX", .data = pattern(60)})
                            .file({.path = "SEVEN", .data = pattern(70)})
                            .build()
                            .bytes;
    const auto volume = open(image);
    ASSERT_TRUE(volume);
    EXPECT_EQ(pathsOf(*volume), (std::vector<std::string>{"ONE", "A/TWO", "A/B/FOUR", "A/B/C/D/SIX", "A/FIVE",
                                                           "THREE", "SEVEN"}));
    EXPECT_TRUE(volume->damage().empty());
}

TEST(DiskImageCatalogue, DirectoriesOfManyChainedBlocksAreReadToTheEnd)
{
    // 60 entries in the volume directory (5 blocks, one more than a new
    // volume has) and 30 in a folder (3 blocks); deleted entries among them.
    ProdosImageBuilder builder("MANY", 280);
    std::vector<DiskFile> files;
    std::vector<std::string> expected;
    for (int k = 0; k < 60; ++k) {
        if (k % 10 == 3)
            builder.deletedEntry("");
        const std::string path = k == 20 ? "SUB/F" : "R" + std::to_string(k);
        if (k == 20) {
            for (int j = 0; j < 30; ++j) {
                if (j == 14)
                    builder.deletedEntry("SUB");
                files.push_back({.path = "SUB/F" + std::to_string(j), .data = pattern(5, static_cast<std::uint8_t>(j))});
                builder.file(files.back());
                expected.push_back(files.back().path);
            }
            continue;
        }
        files.push_back({.path = path, .auxType = static_cast<std::uint16_t>(k), .data = pattern(3, static_cast<std::uint8_t>(k))});
        builder.file(files.back());
        expected.push_back(path);
    }
    const ProdosImage image = builder.build();
    ASSERT_EQ(image.directoryBlocks.at("").size(), 6u);
    ASSERT_EQ(image.directoryBlocks.at("SUB").size(), 3u);
    const auto volume = open(image.bytes);
    ASSERT_TRUE(volume);
    EXPECT_TRUE(volume->damage().empty());
    EXPECT_EQ(pathsOf(*volume), expected);
    expectFilesRead(*volume, files);
}

TEST(DiskImageCatalogue, LowerCaseFlagsApplyToFilesAndFolders)
{
    const ProdosImage image = ProdosImageBuilder("Songs", 280)
                                  .file({.path = "Intro/Echo.mus", .fileType = 0xD5, .auxType = 7, .data = pattern(9)})
                                  .file({.path = "Intro/DOC.Bank", .data = pattern(9)})
                                  .file({.path = "abcdefghijklmno", .data = pattern(9)})
                                  .file({.path = "UPPER.CASE", .data = pattern(9)})
                                  .file({.path = "VERSIONS", .data = pattern(9)})
                                  .build();
    // ProDOS 8 keeps version bytes where GS/OS keeps the flags: without bit
    // 15 the word means nothing for the name.
    ProdosImage withVersions = image;
    withVersions.setLe16(image.entryOffset("VERSIONS") + 0x1C, 0x7FFF);
    const auto volume = open(withVersions.bytes);
    ASSERT_TRUE(volume);
    EXPECT_EQ(pathsOf(*volume), (std::vector<std::string>{"Intro/Echo.mus", "Intro/DOC.Bank", "abcdefghijklmno",
                                                           "UPPER.CASE", "VERSIONS"}));
}

TEST(DiskImageCatalogue, FileTypesAndAuxTypesAreListed)
{
    const std::vector<DiskFile> files = {
        {.path = "SONG", .fileType = 0xD5, .auxType = 0x0007, .data = pattern(10)},
        {.path = "INSTRUMENT", .fileType = 0xD8, .auxType = 0x0002, .data = pattern(10)},
        {.path = "EMBEDDED", .fileType = 0x06, .auxType = 0x1000, .data = pattern(10)},
        {.path = "HIGH.AUX", .fileType = 0xFF, .auxType = 0xFFFF, .data = pattern(10)},
        {.path = "NO.TYPE", .fileType = 0x00, .auxType = 0x0000, .data = {}},
    };
    ProdosImageBuilder builder("TYPES", 280);
    for (const DiskFile& file : files)
        builder.file(file);
    const auto volume = open(builder.build().bytes);
    ASSERT_TRUE(volume);
    expectFilesRead(*volume, files);
}

TEST(DiskImageCatalogue, PascalAreasAndDeletedEntriesAreNotFiles)
{
    ProdosImage image = ProdosImageBuilder("AREAS", 280)
                            .file({.path = "KEPT", .data = pattern(10)})
                            .deletedEntry("")
                            .file({.path = "PASCAL", .data = pattern(10)})
                            .file({.path = "ALSO.KEPT", .data = pattern(10)})
                            .build();
    image.setStorageByte("PASCAL", 0x46);
    const auto volume = open(image.bytes);
    ASSERT_TRUE(volume);
    EXPECT_EQ(pathsOf(*volume), (std::vector<std::string>{"KEPT", "ALSO.KEPT"}));
    EXPECT_TRUE(volume->damage().empty());
}

// --- Storage forms -------------------------------------------------------------

TEST(DiskImageStorage, EveryStorageFormReadsItsDataFork)
{
    Bytes sparseData(300000, 0);
    for (std::size_t i : {std::size_t{0}, std::size_t{700}, std::size_t{140000}, std::size_t{299999}})
        sparseData[i] = 0xA5;
    Bytes holes = pattern(5000);
    std::fill(holes.begin() + 1024, holes.begin() + 3584, 0);
    const std::vector<DiskFile> files = {
        {.path = "EMPTY", .data = {}},
        {.path = "SEEDLING.FULL", .data = pattern(512)},
        {.path = "SAPLING.SMALL", .data = pattern(513)},
        {.path = "SAPLING.FULL", .data = pattern(131072)},
        {.path = "TREE.SMALL", .data = pattern(131073)},
        {.path = "TREE", .data = pattern(200000)},
        {.path = "TREE.LITTLE", .data = pattern(900), .storage = Storage::tree},
        {.path = "SAPLING.LITTLE", .data = pattern(100), .storage = Storage::sapling},
        {.path = "SPARSE.SAPLING", .data = holes, .sparse = true},
        {.path = "SPARSE.TREE", .data = sparseData, .sparse = true},
        {.path = "ALL.ZERO", .data = Bytes(140000, 0), .sparse = true},
        {.path = "FORKED", .fileType = 0xB3, .auxType = 0xDB07, .data = pattern(18064, 2), .storage = Storage::extended,
         .resourceFork = pattern(19186, 200)},
        {.path = "FORKED.TREE", .data = pattern(150000, 6), .storage = Storage::extended, .resourceFork = pattern(10)},
        {.path = "FORKED.NO.DATA", .data = {}, .storage = Storage::extended, .resourceFork = pattern(600)},
    };
    ProdosImageBuilder builder("FORMS", 1600);
    for (const DiskFile& file : files)
        builder.file(file);
    const ProdosImage image = builder.build();
    const auto volume = open(image.bytes);
    ASSERT_TRUE(volume);
    EXPECT_TRUE(volume->damage().empty());
    expectFilesRead(*volume, files);
}

// --- Not a disk image, refused images ----------------------------------------

TEST(DiskImageRecognition, OtherBytesAreNotADiskImage)
{
    std::mt19937 random(7);
    Bytes noise(200000);
    for (std::uint8_t& b : noise)
        b = static_cast<std::uint8_t>(random());
    Bytes unlikeAVolume = songDisk(280);
    unlikeAVolume[2 * 512 + 4 + 0x1F] = 0x28;  // entry length
    Bytes tooShort = songDisk(280);
    tooShort.resize(3 * 512 - 1);
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"a song", fixture::SongBuilder().patterns(3).bytes()},
        {"random bytes", noise},
        {"140K of zeros", Bytes(143360, 0)},
        {"800K of zeros", Bytes(819200, 0)},
        {"entries that are not 39 bytes", unlikeAVolume},
        {"shorter than three blocks", tooShort},
        {"2IM", {'2', 'I', 'M'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const disks::OpenedVolume opened = disks::openDiskImage(c.bytes);
        EXPECT_FALSE(opened.volume);
        EXPECT_EQ(opened.refusal, "");
        EXPECT_FALSE(openInPlace(c.bytes));
    }
}

TEST(DiskImageRecognition, TwoImgFilesThatCannotBeReadAreRefused)
{
    const Bytes disk = songDisk(1600);
    Bytes truncated = fixture::twoImg(disk, 1);
    truncated.resize(truncated.size() - 1);
    Bytes offsetPastEnd = fixture::twoImg(disk, 1);
    offsetPastEnd[0x18] = 0xFF;
    offsetPastEnd[0x1B] = 0x7F;
    Bytes noLength = fixture::twoImg(disk, 1, true);
    noLength[0x14] = noLength[0x15] = 0;
    const struct {
        const char* name;
        Bytes bytes;
        const char* refusal;
    } cases[] = {
        {"nibbles", fixture::twoImg(Bytes(232960, 0xFF), 2), "nibble disk images are not supported"},
        {"format 3", fixture::twoImg(disk, 3), "the 2IMG file has an unknown image format (3)"},
        {"data past the end", truncated, "the 2IMG file is truncated: its disk data runs past the end of the file"},
        {"data offset past the end", offsetPastEnd,
         "the 2IMG file is truncated: its disk data runs past the end of the file"},
        {"header cut short", Bytes{'2', 'I', 'M', 'G', 'X', 'G', 'S', '!', 64, 0},
         "the 2IMG file is truncated: its header is incomplete"},
        {"no data length, no blocks", noLength, "the 2IMG file holds no disk data"},
        {"a DOS 3.3 disk", fixture::twoImg(Bytes(143360, 0), 0), "the 2IMG file holds no ProDOS volume"},
        {"ProDOS order given for DOS order", fixture::twoImg(fixture::dosOrder(songDisk(280)), 1),
         "the 2IMG file holds no ProDOS volume"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const disks::OpenedVolume opened = disks::openDiskImage(c.bytes);
        EXPECT_FALSE(opened.volume);
        EXPECT_EQ(opened.refusal, c.refusal);
        // Not read in place: read whole, the image is refused as above.
        EXPECT_FALSE(openInPlace(c.bytes));
    }
}

// --- Damage --------------------------------------------------------------------

// The volume every damage case starts from: files at the top before and
// after a folder of 16 entries (two blocks) holding a folder of its own, a
// tree and a forked file.
std::vector<DiskFile> damagedDiskFiles()
{
    std::vector<DiskFile> files = {
        {.path = "FIRST.MUS", .fileType = 0xD5, .auxType = 7, .data = pattern(300, 1)},
        {.path = "INTRO/ECHO.MUS", .fileType = 0xD5, .auxType = 7, .data = pattern(2000, 2)},
    };
    for (int k = 0; k < 13; ++k)
        files.push_back({.path = "INTRO/F" + std::to_string(k), .data = pattern(40, static_cast<std::uint8_t>(k))});
    files.push_back({.path = "INTRO/DEEP/BANK.W", .data = pattern(5000, 3)});
    files.push_back({.path = "BIG.TREE", .data = pattern(140000, 4)});
    files.push_back({.path = "FORKED", .fileType = 0xB3, .data = pattern(700, 5), .storage = Storage::extended,
                     .resourceFork = pattern(30)});
    files.push_back({.path = "LAST.MUS", .fileType = 0xD5, .auxType = 7, .data = pattern(100, 6)});
    return files;
}

ProdosImage damagedDisk()
{
    ProdosImageBuilder builder("DAMAGED", 1600);
    for (const DiskFile& file : damagedDiskFiles())
        builder.file(file);
    return builder.build();
}

std::string blockText(std::size_t block)
{
    return "block " + std::to_string(block);
}

struct Expected {
    std::vector<std::string> catalogueDamage;
    std::vector<std::string> unlisted;                   // files the walk cannot reach
    std::vector<std::pair<std::string, std::string>> readDamage;  // path, damage of its read
};

struct DamageCase {
    const char* name;
    std::function<Expected(ProdosImage&)> damage;  // damages the image, says what that does
};

std::vector<std::string> intro(int from, int to)
{
    std::vector<std::string> paths;
    for (int k = from; k < to; ++k)
        paths.push_back("INTRO/F" + std::to_string(k));
    return paths;
}

const DamageCase damageCases[] = {
    {"the chain of a folder loops back",
     [](ProdosImage& image) {
         const auto chain = image.directoryBlocks.at("INTRO");
         image.setNextBlock(chain[1], chain[0]);
         return Expected{{"folder INTRO: its chain of blocks loops back to " + blockText(chain[0])}, {}, {}};
     }},
    {"the chain of a folder loops onto itself",
     [](ProdosImage& image) {
         const auto chain = image.directoryBlocks.at("INTRO");
         image.setNextBlock(chain[0], chain[0]);
         Expected e{{"folder INTRO: its chain of blocks loops back to " + blockText(chain[0])}, intro(11, 13), {}};
         e.unlisted.push_back("INTRO/DEEP/BANK.W");
         return e;
     }},
    {"the volume directory's chain leads outside",
     [](ProdosImage& image) {
         image.setNextBlock(image.directoryBlocks.at("")[0], 3000);
         Expected e{{"volume directory: block 3000 lies outside the disk image"}, {}, {}};
         return e;
     }},
    {"a folder's key pointer lies outside",
     [](ProdosImage& image) {
         image.setKeyPointer("INTRO", 3000);
         Expected e{{"folder INTRO: block 3000 lies outside the disk image"}, intro(0, 13), {}};
         e.unlisted.insert(e.unlisted.end(), {"INTRO/ECHO.MUS", "INTRO/DEEP/BANK.W"});
         return e;
     }},
    {"a folder's chain leads outside",
     [](ProdosImage& image) {
         image.setNextBlock(image.directoryBlocks.at("INTRO")[0], 1600);
         Expected e{{"folder INTRO: block 1600 lies outside the disk image"}, intro(11, 13), {}};
         e.unlisted.push_back("INTRO/DEEP/BANK.W");
         return e;
     }},
    {"a folder points back to its parent",
     [](ProdosImage& image) {
         image.setKeyPointer("INTRO/DEEP", image.keyBlock("INTRO"));
         return Expected{{"folder INTRO/DEEP: " + blockText(image.keyBlock("INTRO")) + " belongs to a folder already read"},
                         {"INTRO/DEEP/BANK.W"},
                         {}};
     }},
    {"a folder points to the volume directory",
     [](ProdosImage& image) {
         image.setKeyPointer("INTRO/DEEP", 2);
         return Expected{{"folder INTRO/DEEP: block 2 belongs to a folder already read"}, {"INTRO/DEEP/BANK.W"}, {}};
     }},
    {"a folder's key block holds a file's data",
     [](ProdosImage& image) {
         image.setKeyPointer("INTRO/DEEP", image.keyBlock("FIRST.MUS"));
         return Expected{{"folder INTRO/DEEP: " + blockText(image.keyBlock("FIRST.MUS")) + " holds no folder header"},
                         {"INTRO/DEEP/BANK.W"},
                         {}};
     }},
    {"a file's key block lies outside",
     [](ProdosImage& image) {
         image.setKeyPointer("FIRST.MUS", 0xFFFF);
         return Expected{{}, {}, {{"FIRST.MUS", "the blocks of FIRST.MUS lie outside the disk image"}}};
     }},
    {"a file has no key block",
     [](ProdosImage& image) {
         image.setKeyPointer("LAST.MUS", 0);
         return Expected{{}, {}, {{"LAST.MUS", "LAST.MUS has no key block"}}};
     }},
    {"a file's index points outside",
     [](ProdosImage& image) {
         image.setIndexPointer("INTRO/ECHO.MUS", 3, 1600);
         return Expected{{}, {}, {{"INTRO/ECHO.MUS", "the blocks of INTRO/ECHO.MUS lie outside the disk image"}}};
     }},
    {"a tree's master index points outside",
     [](ProdosImage& image) {
         image.setIndexPointer("BIG.TREE", 1, 40000);
         return Expected{{}, {}, {{"BIG.TREE", "the blocks of BIG.TREE lie outside the disk image"}}};
     }},
    {"a seedling claims more than a block",
     [](ProdosImage& image) {
         image.setByte(image.entryOffset("FIRST.MUS") + 0x15, 0x01);
         image.setByte(image.entryOffset("FIRST.MUS") + 0x16, 0x02);
         return Expected{{}, {}, {{"FIRST.MUS", "the length of FIRST.MUS (513 bytes) is more than its storage type can hold"}}};
     }},
    {"a sapling claims more than 128K",
     [](ProdosImage& image) {
         image.setByte(image.entryOffset("INTRO/ECHO.MUS") + 0x17, 0x02);
         return Expected{{},
                         {},
                         {{"INTRO/ECHO.MUS", "the length of INTRO/ECHO.MUS (133072 bytes) is more than its storage type "
                                             "can hold"}}};
     }},
    {"a forked file's key block lies outside",
     [](ProdosImage& image) {
         image.setKeyPointer("FORKED", 2000);
         return Expected{{"file FORKED: its extended key block 2000 lies outside the disk image"}, {"FORKED"}, {}};
     }},
    {"a forked file's data fork has an impossible storage type",
     [](ProdosImage& image) {
         image.setByte(std::size_t{image.keyBlock("FORKED")} * 512, 0x0D);
         return Expected{{"file FORKED: its data fork has storage type 13"}, {"FORKED"}, {}};
     }},
    {"an entry of an unknown storage type",
     [](ProdosImage& image) {
         image.setStorageByte("INTRO/F3", 0x72);
         return Expected{{"file INTRO/F3: storage type 7 is not known"}, {"INTRO/F3"}, {}};
     }},
    {"a folder header in place of an entry",
     [](ProdosImage& image) {
         image.setStorageByte("LAST.MUS", 0xE8);
         const std::size_t offset = image.entryOffset("LAST.MUS");
         const std::size_t entry = (offset % 512 - 4) / 0x27 + 1;
         return Expected{{"volume directory: entry " + std::to_string(entry) + " of " + blockText(offset / 512) +
                          " is a directory header out of place"},
                         {"LAST.MUS"},
                         {}};
     }},
    {"an entry without a name",
     [](ProdosImage& image) {
         image.setStorageByte("INTRO/F0", 0x10);
         const std::size_t offset = image.entryOffset("INTRO/F0");
         const std::size_t entry = (offset % 512 - 4) / 0x27 + 1;
         return Expected{{"folder INTRO: entry " + std::to_string(entry) + " of " + blockText(offset / 512) +
                          " has no name"},
                         {"INTRO/F0"},
                         {}};
     }},
    // A block belongs to one file or folder: the first in the walk keeps it.
    {"a file shares its key block with a file before it",
     [](ProdosImage& image) {
         image.setKeyPointer("LAST.MUS", image.keyBlock("FIRST.MUS"));
         return Expected{{"file LAST.MUS: " + blockText(image.keyBlock("FIRST.MUS")) + " already belongs to file FIRST.MUS"},
                         {"LAST.MUS"},
                         {}};
     }},
    {"a file's index points into another file",
     [](ProdosImage& image) {
         image.setIndexPointer("INTRO/ECHO.MUS", 2, image.keyBlock("FIRST.MUS"));
         return Expected{{"file INTRO/ECHO.MUS: " + blockText(image.keyBlock("FIRST.MUS")) +
                          " already belongs to file FIRST.MUS"},
                         {"INTRO/ECHO.MUS"},
                         {}};
     }},
    {"a tree's index blocks are one block twice",
     [](ProdosImage& image) {
         const std::size_t master = std::size_t{image.keyBlock("BIG.TREE")} * 512;
         const std::uint16_t first = static_cast<std::uint16_t>(image.bytes[master] | image.bytes[master + 256] << 8);
         image.setIndexPointer("BIG.TREE", 1, first);
         return Expected{{"file BIG.TREE: " + blockText(first) + " already belongs to file BIG.TREE"}, {"BIG.TREE"}, {}};
     }},
    {"a file's key block is a folder's",
     [](ProdosImage& image) {
         image.setKeyPointer("LAST.MUS", image.keyBlock("INTRO"));
         return Expected{{"file LAST.MUS: " + blockText(image.keyBlock("INTRO")) + " already belongs to folder INTRO"},
                         {"LAST.MUS"},
                         {}};
     }},
    {"a folder's chain runs into a file",
     [](ProdosImage& image) {
         image.setNextBlock(image.directoryBlocks.at("INTRO")[0], image.keyBlock("FIRST.MUS"));
         Expected e{{"folder INTRO: " + blockText(image.keyBlock("FIRST.MUS")) + " already belongs to file FIRST.MUS"},
                    intro(11, 13),
                    {}};
         e.unlisted.push_back("INTRO/DEEP/BANK.W");
         return e;
     }},
    {"the image ends before blocks the volume claims",
     [](ProdosImage& image) {
         // Cut inside BIG.TREE: the files before it are whole, the tree and
         // the files after it are not.
         const std::size_t end = (image.keyBlock("BIG.TREE") + 10) * std::size_t{512} + 100;
         image.bytes.resize(end);
         return Expected{{"file FORKED: its extended key block " + std::to_string(image.keyBlock("FORKED")) +
                          " lies outside the disk image"},
                         {"FORKED"},
                         {{"BIG.TREE", "the blocks of BIG.TREE lie outside the disk image"},
                          {"LAST.MUS", "the blocks of LAST.MUS lie outside the disk image"}}};
     }},
};

TEST(DiskImageDamage, DamageIsReportedAndEveryReachableFileStillReads)
{
    for (const DamageCase& c : damageCases) {
        SCOPED_TRACE(c.name);
        ProdosImage image = damagedDisk();
        const Expected expected = c.damage(image);
        const auto volume = open(image.bytes);
        ASSERT_TRUE(volume);
        EXPECT_EQ(volume->damage(), expected.catalogueDamage);

        std::vector<DiskFile> whole;
        for (const DiskFile& file : damagedDiskFiles()) {
            const bool unlisted = std::find(expected.unlisted.begin(), expected.unlisted.end(), file.path) !=
                                  expected.unlisted.end();
            EXPECT_EQ(indexOf(*volume, file.path) >= 0, !unlisted) << file.path;
            const bool damaged = std::any_of(expected.readDamage.begin(), expected.readDamage.end(),
                                             [&](const auto& d) { return d.first == file.path; });
            if (!unlisted && !damaged)
                whole.push_back(file);
        }
        expectFilesRead(*volume, whole);
        for (const auto& [path, damage] : expected.readDamage) {
            const int index = indexOf(*volume, path);
            ASSERT_GE(index, 0) << path;
            EXPECT_EQ(volume->read(static_cast<std::size_t>(index)).damage, damage);
        }
    }
}

// An image read in place whose file fails under it (it shrinks, or a read
// fails) gives damage for the blocks that cannot be read, never bytes that
// are not the file's: in the walk, for a folder's block; afterwards, for the
// files whose blocks are gone.
TEST(DiskImageInPlace, BlocksThatCannotBeReadAreDamage)
{
    ProdosImage image = damagedDisk();
    const std::uint64_t folderBlock = image.keyBlock("INTRO");
    const std::uint64_t lastBlock = image.keyBlock("LAST.MUS");  // a seedling: its one data block
    ASSERT_LT(image.keyBlock("FIRST.MUS"), lastBlock);

    const auto failing = std::make_shared<fixture::BytesInMemory>(image.bytes);
    failing->failBetween(folderBlock * 512, folderBlock * 512 + 1);
    const std::optional<disks::OpenedContainer> walked = openInPlace(image.bytes, failing);
    ASSERT_TRUE(walked && walked->opened.volume);
    const disks::StoredVolume& volume = *walked->opened.volume;
    EXPECT_EQ(volume.damage(), (std::vector<std::string>{"folder INTRO: " + blockText(folderBlock) +
                                                          " cannot be read: Input/output error"}));
    EXPECT_EQ(indexOf(volume, "INTRO/ECHO.MUS"), -1);

    const auto shrinking = std::make_shared<fixture::BytesInMemory>(image.bytes);
    const std::optional<disks::OpenedContainer> opened = openInPlace(image.bytes, shrinking);
    ASSERT_TRUE(opened && opened->opened.volume);
    const disks::StoredVolume& shrunk = *opened->opened.volume;
    const auto last = static_cast<std::size_t>(indexOf(shrunk, "LAST.MUS"));
    const auto first = static_cast<std::size_t>(indexOf(shrunk, "FIRST.MUS"));
    shrinking->shrinkTo(lastBlock * 512);
    EXPECT_EQ(shrunk.read(last).damage, "the blocks of LAST.MUS lie outside the disk image");
    EXPECT_TRUE(shrunk.read(first).ok());
    shrinking->failBetween(0, image.bytes.size());
    EXPECT_EQ(shrunk.readStart(first, 6).damage, "the blocks of FIRST.MUS cannot be read: Input/output error");
}


// Looking at the start of a file reads only the blocks it lies in: a tree
// whose second index block lies outside the image cannot be read whole, but
// its first bytes can, and so can the start of a sparse tree of almost 16 MB.
TEST(DiskImageStorage, TheStartOfAFileReadsOnlyTheBlocksItLiesIn)
{
    Bytes sparse((16u << 20) - 1, 0);
    std::copy_n("SONGOK", 6, sparse.begin());
    ProdosImage image = ProdosImageBuilder("STARTS", 1600)
                            .file({.path = "BIG.TREE", .data = pattern(140000, 4)})
                            .file({.path = "SPARSE.TREE", .data = sparse, .sparse = true})
                            .build();
    image.setIndexPointer("BIG.TREE", 1, 40000);
    const auto volume = open(image.bytes);
    ASSERT_TRUE(volume);
    const auto big = static_cast<std::size_t>(indexOf(*volume, "BIG.TREE"));
    EXPECT_EQ(volume->read(big).damage, "the blocks of BIG.TREE lie outside the disk image");
    const disks::StoredBytes start = volume->readStart(big, 6);
    EXPECT_EQ(start.damage, "");
    EXPECT_EQ(start.bytes, fixture::slice(pattern(140000, 4), 0, 6));
    const disks::StoredBytes sparseStart = volume->readStart(static_cast<std::size_t>(indexOf(*volume, "SPARSE.TREE")), 6);
    EXPECT_EQ(sparseStart.bytes, (Bytes{'S', 'O', 'N', 'G', 'O', 'K'}));
}

// Damage lines are bounded: 150 files on one key block give the first its
// file, 100 lines, and a count of the other 49.
TEST(DiskImageDamage, DamageLinesStopAtAHundredAndTheRestAreCounted)
{
    ProdosImageBuilder builder("MANY", 1600);
    for (int k = 0; k < 150; ++k)
        builder.file({.path = "F" + std::to_string(k), .data = pattern(100)});
    ProdosImage image = builder.build();
    for (int k = 1; k < 150; ++k)
        image.setKeyPointer("F" + std::to_string(k), image.keyBlock("F0"));
    const auto volume = open(image.bytes);
    ASSERT_TRUE(volume);
    EXPECT_EQ(pathsOf(*volume), std::vector<std::string>{"F0"});
    ASSERT_EQ(volume->damage().size(), 100u);
    EXPECT_EQ(volume->damage()[0], "file F1: " + blockText(image.keyBlock("F0")) + " already belongs to file F0");
    EXPECT_EQ(volume->moreDamage(), 49u);
}

// Names are kept once per file, not as whole paths: 63 folders of 15
// characters deep, each entry's path is built when asked for.
TEST(DiskImageCatalogue, FilesDeepInFoldersHaveTheirWholePaths)
{
    std::string deep;
    for (int level = 0; level < 63; ++level)
        deep += "FOLDER" + std::string(9, static_cast<char>('A' + level % 26)) + "/";
    ProdosImageBuilder builder("DEEP", 1600);
    for (int k = 0; k < 300; ++k)
        builder.file({.path = deep + "F" + std::to_string(k)});
    const auto volume = open(builder.build().bytes);
    ASSERT_TRUE(volume);
    ASSERT_EQ(volume->files().size(), 300u);
    EXPECT_TRUE(volume->damage().empty());
    EXPECT_EQ(volume->pathOf(299), deep + "F299");
    EXPECT_EQ(volume->files()[299].name, "F299");
    EXPECT_EQ(volume->folderPath(volume->files()[0].folder) + "/", deep);
}

TEST(DiskImageDamage, FoldersNestedBeyondReasonAreNotFollowed)
{
    std::string deep;
    for (int level = 0; level < 70; ++level)
        deep += "D/";
    const Bytes image = ProdosImageBuilder("DEEP", 280)
                            .file({.path = deep + "FILE", .data = pattern(10)})
                            .file({.path = "D/D/SHALLOW", .data = pattern(10)})
                            .build()
                            .bytes;
    const auto volume = open(image);
    ASSERT_TRUE(volume);
    EXPECT_EQ(pathsOf(*volume), std::vector<std::string>{"D/D/SHALLOW"});
    std::string folder = "D";
    for (int level = 1; level <= 64; ++level)
        folder += "/D";
    EXPECT_EQ(volume->damage(), std::vector<std::string>{"folder " + folder + ": folders nested more than 64 deep are not read"});
}

TEST(DiskImageDamage, DamagedNamesCannotLeaveTheirFolder)
{
    ProdosImage image = ProdosImageBuilder("NAMES", 280)
                            .file({.path = "A/DOTS", .data = pattern(10)})
                            .file({.path = "A/SLASH", .data = pattern(10)})
                            .build();
    image.setStorageByte("A/DOTS", 0x12);  // ".." after the change below
    image.setByte(image.entryOffset("A/DOTS") + 1, '.');
    image.setByte(image.entryOffset("A/DOTS") + 2, '.');
    image.setByte(image.entryOffset("A/SLASH") + 2, '/');
    image.setByte(image.entryOffset("A/SLASH") + 3, 0x01);
    const auto volume = open(image.bytes);
    ASSERT_TRUE(volume);
    EXPECT_EQ(pathsOf(*volume), (std::vector<std::string>{"A/_.", "A/S__SH"}));
}

TEST(DiskImageDamage, ReadingAFileNumberNotListedIsDamage)
{
    const auto volume = open(songDisk(280));
    ASSERT_TRUE(volume);
    const disks::StoredBytes read = volume->read(volume->files().size());
    EXPECT_FALSE(read.ok());
    EXPECT_TRUE(read.bytes.empty());
}

}  // namespace
