// Songs converted straight from where they live: disk images (2IMG, ProDOS
// order, DOS order) and ShrinkIt archives, end to end through the built
// executable. Each module must be exactly the one the same song and
// instruments give as files on disk.

#include "tests/archive_fixtures.h"
#include "tests/disk_image_fixtures.h"
#include "tests/fixtures.h"
#include "tests/nulib2.h"
#include "tests/run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::DiskFile;
using fixture::ProdosImageBuilder;
using fixture::SongBuilder;

constexpr std::uint8_t songType = 0xD5;
constexpr std::uint16_t songAux = 0x0007;

fixture::Wave waveOf(std::uint8_t marker, std::uint8_t page = 0)
{
    return {.startPage = page, .sizeCode = 0, .firstMode = 0, .secondMode = 0, .samples = Bytes(300, marker)};
}

// A song with a stereo table, playing two instruments.
Bytes echoSong()
{
    return SongBuilder()
        .instrument("KILLERKICK")
        .instrument("Piano")
        .cell(0, 0, 0, 40, 1)
        .cell(0, 1, 3, 52, 2)
        .stereoWord(3, 1)
        .bytes();
}

Bytes echoBank()
{
    return fixture::docBank({waveOf(0x91), waveOf(0xA2, 4)});
}

// What the same files give when they lie on disk: the module of `songName`
// converted with `companions` beside it.
Bytes moduleOnDisk(const std::string& songName, const Bytes& song, const std::map<std::string, Bytes>& companions)
{
    fixture::TempDir dir;
    fixture::writeFile(dir.file(songName), song);
    for (const auto& [name, bytes] : companions)
        fixture::writeFile(dir.file(name), bytes);
    const RunResult run = runTuneporter(dir.path(), {songName});
    EXPECT_EQ(run.status, 0) << run.standardError;
    const std::string stem = songName.substr(0, songName.rfind('.'));
    return fixture::readFile(dir.file(stem + ".s3m"));
}

// The disk most real songs came on: 800K, a song in a folder with its
// ".WAVE" bank.
fixture::ProdosImage echoDisk(std::uint32_t blocks = 1600)
{
    return ProdosImageBuilder("DEMO", blocks)
        .file({.path = "README", .data = Bytes(700, 'r')})
        .file({.path = "INTRO/ECHO.MUS", .fileType = songType, .auxType = songAux, .data = echoSong()})
        .file({.path = "INTRO/ECHO.WAVE", .data = echoBank()})
        .build();
}

class Containers : public testing::Test {
protected:
    RunResult run(const std::vector<std::string>& arguments) { return runTuneporter(dir.path(), arguments); }
    void put(const std::string& name, const Bytes& bytes) { fixture::writeFile(dir.file(name), bytes); }
    Bytes module(const std::string& name) { return fixture::readFile(dir.file(name)); }

    fixture::TempDir dir;
};

// Whatever the layout and whatever the file's name, the image's song gives
// exactly the module of the extracted song and bank, beside the image.
TEST_F(Containers, DiskImagesInEveryLayoutGiveTheExtractedSongsModule)
{
    const Bytes expected = moduleOnDisk("ECHO.MUS", echoSong(), {{"ECHO.WAVE", echoBank()}});
    const struct {
        const char* name;
        Bytes image;
    } layouts[] = {
        {"DEMO.2MG", fixture::twoImg(echoDisk().bytes, 1)},
        {"demo.grp", fixture::twoImg(echoDisk().bytes, 1, true)},  // the extension of the group that released it
        {"DEMO.PO", echoDisk().bytes},
        {"DEMO.HDV", echoDisk(65535).bytes},
        {"DEMO140.DSK", fixture::dosOrder(echoDisk(280).bytes)},
        {"DEMO140.2MG", fixture::twoImg(fixture::dosOrder(echoDisk(280).bytes), 0)},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        fixture::TempDir place;
        fixture::writeFile(place.file(layout.name), layout.image);
        const RunResult result = runTuneporter(place.path(), {"-v", layout.name});
        EXPECT_EQ(result.standardError, std::string("converting ") + layout.name + ":INTRO/ECHO.MUS\n");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(fixture::readFile(place.file("ECHO.s3m")), expected);
        EXPECT_EQ(std::distance(fs::directory_iterator(place.path()), fs::directory_iterator()), 2);
    }
}

// Songs are files of type $D5/$0007 or files that start as songs do, in the
// order of a walk of the folders; their companions come from their own
// folder, in any case, stored in any of ProDOS's ways.
TEST_F(Containers, SongsAndCompanionsAreFoundAsProdosKeepsThem)
{
    const Bytes asifSong = SongBuilder().instrument("Piano").instrument("Bass").cell(0, 0, 0, 40, 1).cell(0, 1, 1, 30, 2).bytes();
    Bytes typelessSong = SongBuilder().cell(0, 0, 0, 50).bytes();
    const std::string songOk = "SONG";
    std::copy(songOk.begin(), songOk.end(), typelessSong.begin());
    Bytes sparseBank = fixture::docBank({waveOf(0x93, 200)});  // pages below 200 all zero
    const fixture::Wave bass{.startPage = 0, .sizeCode = 0, .samples = Bytes(200, 0xB5)};
    put("MUSIC.2MG", fixture::twoImg(ProdosImageBuilder("Music", 1600)
                                         .file({.path = "Tunes/Lead.mus", .fileType = songType, .auxType = songAux,
                                                .data = asifSong, .storage = fixture::Storage::extended,
                                                .resourceFork = Bytes(40, 1)})
                                         .file({.path = "Tunes/PIANO", .fileType = 0xD8, .auxType = 2,
                                                .data = fixture::asifFile("Piano", waveOf(0xC1))})
                                         .file({.path = "Tunes/bass", .fileType = 0xD8, .auxType = 2,
                                                .data = fixture::asifFile("Bass", bass), .storage = fixture::Storage::tree})
                                         .file({.path = "EMBEDDED", .data = typelessSong})
                                         .file({.path = "SPARSE.MUS", .fileType = songType, .auxType = songAux,
                                                .data = SongBuilder().instrument("x").cell(0, 0, 0, 40, 1).bytes()})
                                         .file({.path = "SPARSE.MUS.D", .data = sparseBank, .sparse = true})
                                         .file({.path = "NOT.A.SONG", .data = Bytes(600, 0)})
                                         .build()
                                         .bytes,
                                     1));
    const RunResult result = run({"-v", "MUSIC.2MG"});
    EXPECT_EQ(result.standardError,
              "converting MUSIC.2MG:Tunes/Lead.mus\nconverting MUSIC.2MG:EMBEDDED\nconverting MUSIC.2MG:SPARSE.MUS\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(module("Lead.s3m"), moduleOnDisk("Lead.mus", asifSong,
                                               {{"Piano", fixture::asifFile("Piano", waveOf(0xC1))},
                                                {"Bass", fixture::asifFile("Bass", bass)}}));
    EXPECT_EQ(module("EMBEDDED.s3m"), moduleOnDisk("EMBEDDED", typelessSong, {}));
    EXPECT_EQ(module("SPARSE.s3m"), moduleOnDisk("SPARSE.MUS", SongBuilder().instrument("x").cell(0, 0, 0, 40, 1).bytes(),
                                                 {{"SPARSE.MUS.D", sparseBank}}));
}

// Songs of one name in several folders or images: the usual name, then the
// whole name, then the image's name with the song's path, then numbers; the
// same names on every run.
TEST_F(Containers, CollidingNamesStayApartAndRepeat)
{
    const auto disk = [](const std::string& volume) {
        ProdosImageBuilder builder(volume, 280);
        for (const char* path : {"MUSIC", "PART2/MUSIC", "PART3/MUSIC"})
            builder.file({.path = path, .fileType = songType, .auxType = songAux,
                          .data = SongBuilder().cell(0, 0, 0, static_cast<std::uint8_t>(std::string(path).size())).bytes()});
        return fixture::twoImg(builder.build().bytes, 1);
    };
    put("SONGS.2mg", disk("SONGS"));
    put("MORE.2mg", disk("MORE"));
    RunResult result = run({"-v", "SONGS.2mg", "MORE.2mg"});
    const std::string expectedError = "converting SONGS.2mg:MUSIC\n"
                                      "converting SONGS.2mg:PART2/MUSIC\n"
                                      "writing SONGS.PART2.MUSIC.s3m instead of MUSIC.s3m\n"
                                      "converting SONGS.2mg:PART3/MUSIC\n"
                                      "writing SONGS.PART3.MUSIC.s3m instead of MUSIC.s3m\n"
                                      "converting MORE.2mg:MUSIC\n"
                                      "writing MORE.MUSIC.s3m instead of MUSIC.s3m\n"
                                      "converting MORE.2mg:PART2/MUSIC\n"
                                      "writing MORE.PART2.MUSIC.s3m instead of MUSIC.s3m\n"
                                      "converting MORE.2mg:PART3/MUSIC\n"
                                      "writing MORE.PART3.MUSIC.s3m instead of MUSIC.s3m\n";
    EXPECT_EQ(result.standardError, expectedError);
    EXPECT_EQ(result.status, 0);
    const Tree first = treeUnder(dir.path());
    EXPECT_EQ(first.size(), 8u);  // the two images and six modules
    // A second run writes the same names with the same bytes.
    result = run({"-v", "SONGS.2mg", "MORE.2mg"});
    EXPECT_EQ(result.standardError, expectedError);
    EXPECT_EQ(treeUnder(dir.path()), first);
}

// Songs whose paths are the same (two records of one name, two folders of
// one name on a damaged volume) keep their own modules, named by where they
// are; a second run, and the same image twice in one run, give the same names.
TEST_F(Containers, SongsOfOnePathKeepTheirOwnModules)
{
    const auto song = [](std::uint8_t note) { return SongBuilder().cell(0, 0, 0, note).bytes(); };
    put("TWICE.SHK", fixture::shrinkItArchive({fixture::fileRecord("MUSIC", songType, songAux, fixture::dataFork(song(41))),
                                               fixture::fileRecord("MUSIC", songType, songAux, fixture::dataFork(song(42))),
                                               fixture::fileRecord("MUSIC", songType, songAux, fixture::dataFork(song(43)))}));
    ProdosImageBuilder builder("DUPES", 280);
    for (const char* folder : {"PARTA", "PARTB", "PARTC"})
        builder.file({.path = std::string(folder) + "/MUSIC", .fileType = songType, .auxType = songAux,
                      .data = song(static_cast<std::uint8_t>(50 + folder[4]))});
    fixture::ProdosImage dupes = builder.build();
    for (const char* folder : {"PARTB", "PARTC"})
        dupes.setByte(dupes.entryOffset(folder) + 5, 'A');  // all three folders PARTA
    put("DUPES.PO", dupes.bytes);

    const std::string expectedError = "converting TWICE.SHK:MUSIC\n"
                                      "converting TWICE.SHK:MUSIC\n"
                                      "writing TWICE.MUSIC.s3m instead of MUSIC.s3m\n"
                                      "converting TWICE.SHK:MUSIC\n"
                                      "writing TWICE.record3.MUSIC.s3m instead of MUSIC.s3m\n"
                                      "converting DUPES.PO:PARTA/MUSIC\n"
                                      "writing DUPES.PARTA.MUSIC.s3m instead of MUSIC.s3m\n"
                                      "converting DUPES.PO:PARTA/MUSIC\n"
                                      "writing DUPES.PARTA.MUSIC-2.s3m instead of MUSIC.s3m\n"
                                      "converting DUPES.PO:PARTA/MUSIC\n"
                                      "writing DUPES.PARTA.MUSIC-3.s3m instead of MUSIC.s3m\n";
    RunResult result = run({"-v", "TWICE.SHK", "DUPES.PO"});
    EXPECT_EQ(result.standardError, expectedError);
    EXPECT_EQ(result.status, 0);
    const Tree first = treeUnder(dir.path());
    EXPECT_EQ(first.size(), 8u);  // the archive, the image and six modules
    EXPECT_EQ(module("TWICE.record3.MUSIC.s3m"), moduleOnDisk("MUSIC", song(43), {}));
    EXPECT_EQ(module("DUPES.PARTA.MUSIC-3.s3m"), moduleOnDisk("MUSIC", song(50 + 'C'), {}));
    result = run({"TWICE.SHK", "DUPES.PO", "DUPES.PO", "TWICE.SHK"});
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(treeUnder(dir.path()), first);
}

// A ".sdk" of two disks made by nulib2, each with a song MUSIC at its top:
// both modules are kept.
TEST_F(Containers, SongsOfOnePathOnTwoDisksOfAnArchiveKeepTheirOwnModules)
{
    const auto found = findNulib2();
    if (!found)
        GTEST_SKIP() << "nulib2 is not installed (apt-get install nulib2)";
    for (const int disk : {1, 2})
        put("DISK" + std::to_string(disk),
            ProdosImageBuilder("DISK" + std::to_string(disk), 280)
                .file({.path = "MUSIC", .fileType = songType, .auxType = songAux,
                       .data = SongBuilder().cell(0, 0, 0, static_cast<std::uint8_t>(40 + disk)).bytes()})
                .build()
                .bytes);
    ASSERT_EQ(runNulib2(*found, dir.path(), {"-ak", "SET.SDK", "DISK1", "DISK2"}, dir.path() / "nulib2.log"), 0);
    fixture::TempDir out;
    const RunResult result = run({"-v", "-d", out.path().string(), "SET.SDK"});
    EXPECT_EQ(result.standardError, "converting SET.SDK:MUSIC\nconverting SET.SDK:MUSIC\nwriting " + out.file("SET.MUSIC.s3m") +
                                        " instead of " + out.file("MUSIC.s3m") + "\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(fixture::readFile(out.file("MUSIC.s3m")), moduleOnDisk("MUSIC", SongBuilder().cell(0, 0, 0, 41).bytes(), {}));
    EXPECT_EQ(fixture::readFile(out.file("SET.MUSIC.s3m")), moduleOnDisk("MUSIC", SongBuilder().cell(0, 0, 0, 42).bytes(), {}));
}

// IMAGE:PATH converts the songs it names: the path ignoring case, "*" and "?"
// in its last part; -o and -n apply to the first song as on disk.
TEST_F(Containers, ImageAndPathChoosesSongs)
{
    ProdosImageBuilder builder("SONGS", 280);
    for (const char* path : {"ONE.MUS", "PART2/TWO.MUS", "PART2/THREE.MUS", "PART2/ZZZ"})
        builder.file({.path = path, .fileType = songType, .auxType = songAux, .data = SongBuilder().bytes()});
    put("SONGS.2mg", fixture::twoImg(builder.build().bytes, 1));

    RunResult result = run({"-v", "-o", "first.s3m", "-n", "First", "SONGS.2mg:part2/t*.mus", "SONGS.2mg:nope"});
    EXPECT_EQ(result.standardError, "converting SONGS.2mg:PART2/TWO.MUS\nconverting SONGS.2mg:PART2/THREE.MUS\n"
                                    "couldn't find file: SONGS.2mg:nope\n");
    EXPECT_EQ(result.status, 2);
    const Bytes first = module("first.s3m");
    EXPECT_EQ(fixture::slice(first, 0, 6), (Bytes{'F', 'i', 'r', 's', 't', 0}));
    EXPECT_TRUE(fixture::exists(dir.file("THREE.s3m")));
    EXPECT_FALSE(fixture::exists(dir.file("ONE.s3m")));
    EXPECT_FALSE(fixture::exists(dir.file("TWO.s3m")));
}

// -d sends every module converted after it into a folder, songs on disk and
// in images alike; a folder that is not there stops the run before anything
// is converted, whatever else the command line holds.
TEST_F(Containers, OutputFolderTakesModulesFromEverywhere)
{
    put("DEMO.2MG", fixture::twoImg(echoDisk().bytes, 1));
    put("a.ss", SongBuilder().bytes());
    fs::create_directory(dir.path() / "out");
    RunResult result = run({"a.ss", "-d", "out", "DEMO.2MG", "a.ss"});
    EXPECT_EQ(result.status, 0) << result.standardError;
    EXPECT_TRUE(fixture::exists(dir.file("a.s3m")));
    EXPECT_TRUE(fixture::exists(dir.file("out/ECHO.s3m")));
    EXPECT_TRUE(fixture::exists(dir.file("out/a.s3m")));

    const Tree before = treeUnder(dir.path());
    const std::pair<std::vector<std::string>, std::string> badFolders[] = {
        {{"a.ss", "-d", "missing", "DEMO.2MG"}, "missing"},
        {{"-dDEMO.2MG", "a.ss"}, "DEMO.2MG"},
        // Whatever stands after it: an invalid switch, before or after a song.
        {{"-d", "missing", "-x", "a.ss"}, "missing"},
        {{"-d", "missing", "a.ss", "-x"}, "missing"},
        {{"-d", "out", "a.ss", "-d", "missing", "-x", "a.ss"}, "missing"},
    };
    for (const auto& [arguments, folder] : badFolders) {
        result = run(arguments);
        EXPECT_EQ(result.standardError, "output folder is not a directory: " + folder + "\n");
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(treeUnder(dir.path()), before);
    }
}

// Damaged images: what is wrong is named with the image, every song that
// can still be read is converted, the status says something failed.
TEST_F(Containers, DamagedImagesConvertWhatTheyStillHold)
{
    const auto healthy = [] {
        return ProdosImageBuilder("DAMAGED", 280)
            .file({.path = "GOOD.MUS", .fileType = songType, .auxType = songAux, .data = SongBuilder().bytes()})
            .file({.path = "BAD.MUS", .fileType = songType, .auxType = songAux,
                   .data = SongBuilder().patterns(3).bytes()})
            .file({.path = "LOOP/X.MUS", .fileType = songType, .auxType = songAux, .data = SongBuilder().bytes()})
            .build();
    };
    fixture::ProdosImage badIndex = healthy();
    badIndex.setIndexPointer("BAD.MUS", 1, 9000);
    put("INDEX.PO", badIndex.bytes);
    RunResult result = run({"-v", "INDEX.PO"});
    EXPECT_EQ(result.standardError, "converting INDEX.PO:GOOD.MUS\nconverting INDEX.PO:BAD.MUS\n"
                                    "INDEX.PO: the blocks of BAD.MUS lie outside the disk image\n"
                                    "couldn't open file: INDEX.PO:BAD.MUS\n"
                                    "error while loading SoundSmith file: INDEX.PO:BAD.MUS\n"
                                    "converting INDEX.PO:LOOP/X.MUS\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(fixture::exists(dir.file("GOOD.s3m")));
    EXPECT_TRUE(fixture::exists(dir.file("X.s3m")));
    EXPECT_FALSE(fixture::exists(dir.file("BAD.s3m")));

    // A folder whose key block is the volume directory's: reported, never
    // walked again; the songs outside it still convert.
    fixture::TempDir other;
    fixture::ProdosImage loop = healthy();
    loop.setKeyPointer("LOOP", 2);
    fixture::writeFile(other.file("LOOP.PO"), loop.bytes);
    result = runTuneporter(other.path(), {"-v", "LOOP.PO"});
    EXPECT_EQ(result.standardError, "LOOP.PO: folder LOOP: block 2 belongs to a folder already read\n"
                                    "converting LOOP.PO:GOOD.MUS\nconverting LOOP.PO:BAD.MUS\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(fixture::exists(other.file("GOOD.s3m")));
    EXPECT_TRUE(fixture::exists(other.file("BAD.s3m")));
}

// Hundreds of song entries on the blocks of one song: the first is
// converted, the others are damage, told in at most 100 lines and a count.
TEST_F(Containers, EntriesSharingASongAreDamageToldInBoundedLines)
{
    const Bytes song = SongBuilder().planeLength(64).cell(0, 0, 0, 40).bytes();
    ProdosImageBuilder builder("SHARED", 1600);
    for (int k = 0; k < 300; ++k)
        builder.file({.path = "SONG" + std::to_string(k), .fileType = songType, .auxType = songAux, .data = song});
    fixture::ProdosImage image = builder.build();
    for (int k = 1; k < 300; ++k)
        image.setKeyPointer("SONG" + std::to_string(k), image.keyBlock("SONG0"));
    put("SHARED.PO", image.bytes);
    const RunResult result = run({"SHARED.PO"});
    std::string expected;
    for (int k = 1; k <= 100; ++k)
        expected += "SHARED.PO: file SONG" + std::to_string(k) + ": block " + std::to_string(image.keyBlock("SONG0")) +
                    " already belongs to file SONG0\n";
    expected += "SHARED.PO: 199 more lines of damage not shown\n";
    EXPECT_EQ(result.standardError, expected);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(treeUnder(dir.path()).size(), 2u);
    EXPECT_EQ(module("SONG0.s3m"), moduleOnDisk("SONG0", song, {}));
}

// Songs known only by their first bytes that cannot be read whole (a
// compression not read, a failed CRC, blocks outside the image): each is
// named, and the run says it failed.
TEST_F(Containers, SongsKnownByTheirFirstBytesThatCannotBeReadAreReported)
{
    Bytes song = SongBuilder().cell(0, 0, 0, 40).bytes();
    std::copy_n("SONG", 4, song.begin());
    fixture::ArchiveThread crcFails = fixture::dataFork(song);
    crcFails.crc ^= 0x1234;
    put("UNREAD.SHK", fixture::shrinkItArchive({
                          fixture::fileRecord("BZIPPED", 0x06, 0,
                                              fixture::dataForkStoredAs(fixture::nufxformat::bzip2, song, Bytes(40, 1))),
                          fixture::fileRecord("BADCRC", 0x06, 0, crcFails),
                          fixture::fileRecord("GOOD", 0x06, 0, fixture::dataFork(song)),
                      }));
    fixture::ProdosImage keys = ProdosImageBuilder("KEYS", 280)
                                    .file({.path = "OUTSIDE", .data = song})
                                    .file({.path = "GOOD2", .data = song})
                                    .build();
    keys.setKeyPointer("OUTSIDE", 4000);
    put("KEYS.PO", keys.bytes);
    const RunResult result = run({"-v", "UNREAD.SHK", "KEYS.PO"});
    EXPECT_EQ(result.standardError,
              "UNREAD.SHK: record BZIPPED is compressed with bzip2, which tunePorter does not read\n"
              "converting UNREAD.SHK:BADCRC\n"
              "UNREAD.SHK: damaged archive: record BADCRC fails its CRC check\n"
              "couldn't open file: UNREAD.SHK:BADCRC\n"
              "error while loading SoundSmith file: UNREAD.SHK:BADCRC\n"
              "converting UNREAD.SHK:GOOD\n"
              "KEYS.PO: the blocks of OUTSIDE lie outside the disk image\n"
              "converting KEYS.PO:GOOD2\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(fixture::exists(dir.file("GOOD.s3m")));
    EXPECT_TRUE(fixture::exists(dir.file("GOOD2.s3m")));
    EXPECT_EQ(treeUnder(dir.path()).size(), 4u);
}

TEST_F(Containers, ImagesThatCannotBeReadOrHoldNoSong)
{
    Bytes truncated = fixture::twoImg(echoDisk(280).bytes, 1);
    truncated.resize(truncated.size() / 2);
    put("HALF.2MG", truncated);
    put("NIBBLES.2MG", fixture::twoImg(Bytes(35 * 6656, 0xFF), 2));
    put("EMPTY.PO", ProdosImageBuilder("EMPTY", 280).file({.path = "README", .data = Bytes(10, 'r')}).build().bytes);
    const RunResult result = run({"HALF.2MG", "NIBBLES.2MG", "EMPTY.PO"});
    EXPECT_EQ(result.standardError,
              "cannot read disk image HALF.2MG: the 2IMG file is truncated: its disk data runs past the end of the file\n"
              "cannot read disk image NIBBLES.2MG: nibble disk images are not supported\n"
              "no SoundSmith songs in disk image: EMPTY.PO\n");
    EXPECT_EQ(result.status, 2);
}

// ---------------------------------------------------------------------------
// ShrinkIt archives.

// The files of the archive tests, as they lie on disk before nulib2 takes
// them (with its "#ttaaaa" type suffix in the names).
struct ArchivedSongs {
    Bytes echo = echoSong();
    Bytes bank = echoBank();
    Bytes asifSong = SongBuilder().instrument("PIANO").cell(0, 0, 0, 40, 1).bytes();
    Bytes piano = fixture::asifFile("PIANO", waveOf(0xC7));
};

class Archives : public Containers {
protected:
    void SetUp() override
    {
        const auto found = findNulib2();
        if (!found)
            GTEST_SKIP() << "nulib2 is not installed (apt-get install nulib2); these tests convert archives it makes";
        nulib2 = *found;
        fs::create_directories(dir.path() / "in" / "SONGS");
        fixture::writeFile(dir.file("in/ECHO.MUS#d50007"), songs.echo);
        fixture::writeFile(dir.file("in/ECHO.WAVE#060000"), songs.bank);
        fixture::writeFile(dir.file("in/SONGS/LEAD.MUS#d50007"), songs.asifSong);
        fixture::writeFile(dir.file("in/SONGS/PIANO#d80002"), songs.piano);
    }

    void archive(const std::string& flags, const std::string& name, const std::vector<std::string>& files)
    {
        std::vector<std::string> arguments{flags, dir.file(name)};
        arguments.insert(arguments.end(), files.begin(), files.end());
        ASSERT_EQ(runNulib2(nulib2, dir.path() / "in", arguments, dir.path() / "nulib2.log"), 0);
    }

    fs::path nulib2;
    ArchivedSongs songs;
};

// Archives nulib2 makes, stored and compressed: every song gives exactly the
// module its files give on disk.
TEST_F(Archives, ArchivesMadeByNulib2GiveTheModulesOfTheFilesOnDisk)
{
    const Bytes echo = moduleOnDisk("ECHO.MUS", songs.echo, {{"ECHO.WAVE", songs.bank}});
    const Bytes lead = moduleOnDisk("LEAD.MUS", songs.asifSong, {{"PIANO", songs.piano}});
    for (const char* flags : {"-ae0r", "-aer", "-aezr"}) {
        SCOPED_TRACE(flags);
        const std::string name = std::string("songs") + flags + ".shk";
        archive(flags, name, {"ECHO.MUS#d50007", "ECHO.WAVE#060000", "SONGS"});
        fixture::TempDir out;
        const RunResult result = run({"-v", "-d", out.path().string(), name});
        EXPECT_EQ(result.standardError, "converting " + name + ":ECHO.MUS\nconverting " + name + ":SONGS/LEAD.MUS\n");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(fixture::readFile(out.file("ECHO.s3m")), echo);
        EXPECT_EQ(fixture::readFile(out.file("LEAD.s3m")), lead);
    }
}

// A ".sdk": a whole disk image inside an archive; its songs convert as the
// image's would, named with the archive.
TEST_F(Archives, DiskImageInsideAnArchive)
{
    fixture::writeFile(dir.file("in/DEMO.PO"), echoDisk(280).bytes);
    archive("-ak", "DEMO.SDK", {"DEMO.PO"});
    const RunResult result = run({"-v", "DEMO.SDK"});
    EXPECT_EQ(result.standardError, "converting DEMO.SDK:INTRO/ECHO.MUS\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(module("ECHO.s3m"), moduleOnDisk("ECHO.MUS", songs.echo, {{"ECHO.WAVE", songs.bank}}));
}

// LZW/1 (P8 ShrinkIt, which nulib2 does not write), a Binary II wrapper, and
// records the reader cannot expand beside ones it can.
TEST(ArchivesOfOurOwn, Lzw1BinaryIIAndRefusedRecords)
{
    fixture::TempDir dir;
    const ArchivedSongs songs;
    const Bytes archive = fixture::shrinkItArchive({
        fixture::fileRecord("SONGS:ECHO.MUS", songType, songAux, fixture::dataForkLzw1(songs.echo)),
        fixture::fileRecord("SONGS:ECHO.WAVE", 6, 0, fixture::dataForkLzw1(songs.bank)),
        fixture::fileRecord("SONGS:OTHER.MUS", songType, songAux,
                            fixture::dataForkStoredAs(fixture::nufxformat::bzip2, songs.echo, Bytes(40, 1))),
    });
    fixture::writeFile(dir.file("SONGS.BXY"), fixture::binaryIIWrapped(archive));
    const RunResult result = runTuneporter(dir.path(), {"-v", "SONGS.BXY"});
    EXPECT_EQ(result.standardError,
              "converting SONGS.BXY:SONGS/ECHO.MUS\nconverting SONGS.BXY:SONGS/OTHER.MUS\n"
              "SONGS.BXY: record SONGS/OTHER.MUS is compressed with bzip2, which tunePorter does not read\n"
              "couldn't open file: SONGS.BXY:SONGS/OTHER.MUS\n"
              "error while loading SoundSmith file: SONGS.BXY:SONGS/OTHER.MUS\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(fixture::readFile(dir.file("ECHO.s3m")), moduleOnDisk("ECHO.MUS", songs.echo, {{"ECHO.WAVE", songs.bank}}));
}

}  // namespace
