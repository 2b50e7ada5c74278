/*
 * Checks the ShrinkIt archive reader by building archives in memory, opening them and comparing
 * what it lists, reads and reports with what went in. A test usually builds records and threads
 * with the fixture helpers, changes a field or some stored bytes, and passes the finished archive
 * to openArchive or onlyFile, which flatten the reader's volume into plain structs. Damage is kept
 * at two levels, for the archive as a whole and for a single file, and tests pin the exact message
 * at the right one. The last group has nulib2 make or extract the archives, so the fixture builder
 * and the reader cannot merely agree with each other; those tests are skipped when nulib2 is
 * missing.
 */
#include "disks/stored_volume.h"
#include "tests/archive_fixtures.h"
#include "tests/nulib2.h"
#include "tests/wrapper_fixtures.h"
#include "tests/fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <tuple>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using disks::StoredKind;
using fixture::ArchiveRecord;
using fixture::ArchiveThread;
using fixture::Bytes;
using fixture::ChunkShape;
using fixture::Compression;
namespace nufxformat = fixture::nufxformat;

// What the reader shows of one stored file, read back.
struct Listed {
    std::string path;      // as messages show it
    std::string safePath;  // as module names take it
    std::uint16_t fileType = 0;
    // For a disk image this is the number of blocks, such as 280 for a 140K disk.
    std::uint32_t auxType = 0;
    // The length the archive states, kept even when the data cannot be read, so it may differ from
    // bytes.size().
    std::uint64_t length = 0;
    StoredKind kind = StoredKind::file;
    // Empty when the read failed; openArchive checks that no partial data comes back with damage.
    Bytes bytes;
    // Why the read failed, or "" for a file that reads whole.
    std::string damage;
};

// The outcome of opening some bytes. When archive is false, refusal tells a known but unsupported
// format (a message) from bytes that were not recognised at all ("").
struct Opened {
    bool archive = false;
    std::string refusal;
    std::vector<std::string> damage;
    std::vector<Listed> files;
};

// Opens the bytes and reads each listed file once. The checks in here are EXPECT and not ASSERT
// because googletest's ASSERT macros return without a value and so cannot be used in a function
// that returns one.
Opened openArchive(const Bytes& bytes)
{
    disks::OpenedVolume opened = disks::openShrinkItArchive(bytes);
    Opened result;
    result.refusal = opened.refusal;
    // No volume means no files to read; the refusal already copied is the whole result.
    if (!opened.volume)
        return result;
    // Set for a damaged archive too: one cut inside its master header still counts as an archive,
    // only with damage and no files.
    result.archive = true;
    result.damage = opened.volume->damage();
    const auto& files = opened.volume->files();
    // The same index addresses files(), read() and pathOf(), so entries keep the volume's order.
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Applies to the tests that come through here, whatever they are about: a good read has
        // exactly the listed length, and a failed one gives no bytes.
        disks::StoredBytes read = opened.volume->read(i);
        if (read.ok())
            EXPECT_EQ(read.bytes.size(), files[i].length) << opened.volume->pathOf(i);
        else
            EXPECT_TRUE(read.bytes.empty()) << opened.volume->pathOf(i);
        // Filled by position, so this must follow the field order of Listed. The two paths are
        // both strings, and swapping them would still compile.
        result.files.push_back({opened.volume->pathOf(i), opened.volume->pathOf(i, disks::NameForm::safe), files[i].fileType, files[i].auxType, files[i].length, files[i].kind,
                                std::move(read.bytes), read.damage});
    }
    return result;
}

// The one file of an archive of one record, read back.
Listed onlyFile(const Bytes& archive)
{
    // Sound only for archives whose structure is whole. Damage inside the file's own data is
    // allowed and comes back in Listed::damage; tests of archive-level damage call openArchive
    // instead.
    const Opened opened = openArchive(archive);
    EXPECT_TRUE(opened.archive);
    // The streamed message is evaluated only when the check fails, so front() is never called on
    // an empty vector.
    EXPECT_TRUE(opened.damage.empty()) << opened.damage.front();
    EXPECT_EQ(opened.files.size(), 1u);
    // With no file listed, an empty Listed lets the caller's comparisons fail normally instead of
    // reading past an empty vector.
    return opened.files.empty() ? Listed{} : opened.files.front();
}

// Wraps one thread in a one-record archive. The thread is taken by value, so a test can damage its
// copy first and have a structurally whole archive built around it. The default name uses ':'
// between parts and is therefore listed as SONGS/ECHO.MUS.
Bytes archiveOf(ArchiveThread data, const std::string& name = "SONGS:ECHO.MUS")
{
    return fixture::shrinkItArchive({fixture::fileRecord(name, 0xD5, 0x0007, std::move(data))});
}

// False for an empty list, so an ASSERT_TRUE on it also fails when the compressor made no chunks.
bool anyChunk(const std::vector<ChunkShape>& chunks, const std::function<bool(const ChunkShape&)>& test)
{
    return std::any_of(chunks.begin(), chunks.end(), test);
}

// Joins the given number of copies end to end; zero copies give an empty result.
Bytes repeated(const Bytes& part, int times)
{
    Bytes b;
    for (int i = 0; i < times; ++i)
        b.insert(b.end(), part.begin(), part.end());
    return b;
}

// ---------------------------------------------------------------------------
// LZW/1 and LZW/2 from the fixture's compressor, expanded by the reader.

struct LzwCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    Bytes data;
    // Which coding steps to use and which delimiter; {} takes the defaults.
    Compression how;
    // What the fixture must contain for the case to test what it says.
    std::function<bool(const std::vector<ChunkShape>&)> shape;
};

// Lets googletest show a case by its name in failure messages, also inside the tuple that
// LzwExpansion takes.
std::ostream& operator<<(std::ostream& os, const LzwCase& c)
{
    return os << c.name;
}

// The shape test for empty data, where a test that looks at c[0] could not count on there being a
// chunk.
const auto always = [](const std::vector<ChunkShape>&) { return true; };

// Sizes are chosen around the 4096-byte chunk: 4096 bytes fill one chunk, 4097 need two, and 4096
// * 5 + 123 = 20603 need six, the last holding 123 bytes. The other cases steer which of the two
// steps, RLE and LZW, a chunk goes through.
std::vector<LzwCase> lzwCases()
{
    Bytes delimiters = fixture::musicLikeBytes(3000, 7);
    // Touches offsets 0, 37, 74 and so on up to 2997, 82 bytes in all, so the delimiter turns up
    // spread through ordinary data and not just in long runs.
    for (std::size_t i = 0; i < delimiters.size(); i += 37)
        delimiters[i] = 0xDB;  // single delimiter bytes, escaped as runs of one
    // Each shape test sees the chunks the compressor really made. Tests that index c[0] or c[2]
    // rely on the data being long enough for that many chunks.
    return {
        {"one_chunk", fixture::musicLikeBytes(3000), {}, [](auto& c) { return c.size() == 1 && c[0].lzw; }},
        {"exactly_one_chunk", fixture::musicLikeBytes(4096, 2), {}, [](auto& c) { return c.size() == 1; }},
        {"several_chunks_last_partial", fixture::musicLikeBytes(4096 * 5 + 123, 3), {},
         [](auto& c) { return c.size() == 6; }},
        {"one_byte_past_a_chunk", fixture::musicLikeBytes(4097, 4), {}, [](auto& c) { return c.size() == 2; }},
        {"runs_and_delimiters", delimiters, {}, [](auto& c) { return c[0].rle && c[0].lzw; }},
        {"long_runs_of_the_delimiter", Bytes(9000, 0xDB), {}, [](auto& c) { return c[0].rle; }},
        {"noise_stored_plain", fixture::noiseBytes(6000), {},
         [](auto& c) { return !c[0].rle && !c[0].lzw; }},
        {"noise_chunk_between_music", fixture::concat({fixture::musicLikeBytes(4096, 5), fixture::noiseBytes(4096),
                                                       fixture::musicLikeBytes(5000, 6)}),
         {}, [](auto& c) { return c[0].lzw && !c[1].lzw && c[2].lzw; }},
        {"rle_without_lzw", fixture::musicLikeBytes(10000, 8), {.lzw = false},
         [](auto& c) { return c[0].rle && !c[0].lzw; }},
        {"lzw_without_rle", fixture::musicLikeBytes(10000, 9), {.rle = false},
         [](auto& c) { return !c[0].rle && c[0].lzw; }},
        {"other_delimiter", Bytes(5000, 0x20), {.delimiter = 0x7F}, [](auto& c) { return c[0].rle; }},
        {"empty", {}, {}, always},
    };
}

// The fixture builder's two coders, each with the thread that carries its data.
struct LzwCoder {
    // First half of the test name, as in lzw1_one_chunk.
    const char* name;
    // Called only for the chunk shapes it reports, to check the case before anything is read.
    fixture::Compressed (*compress)(const Bytes&, const Compression&);
    // Makes the thread that goes into the archive. It gets the same data and settings as compress,
    // so the shapes checked describe what the reader will meet.
    ArchiveThread (*dataFork)(const Bytes&, const Compression&);
};

std::ostream& operator<<(std::ostream& os, const LzwCoder& coder)
{
    return os << coder.name;
}

const LzwCoder lzwCoders[] = {{"lzw1", fixture::lzw1, fixture::dataForkLzw1},
                              {"lzw2", fixture::lzw2, fixture::dataForkLzw2}};

// Runs each case through both coders: 2 coders times 12 cases give 24 tests.
class LzwExpansion : public testing::TestWithParam<std::tuple<LzwCoder, LzwCase>> {};

TEST_P(LzwExpansion, GivesBackTheDataTheFixtureCompressed)
{
    const auto& [coder, c] = GetParam();
    // Stops here when the compressor chose another form, say storing a chunk plain that was meant
    // to be LZW. The read could still succeed then, but would no longer exercise what the case is
    // named for.
    ASSERT_TRUE(c.shape(coder.compress(c.data, c.how).chunks)) << "the fixture is not of the shape the case needs";
    const Listed file = onlyFile(archiveOf(coder.dataFork(c.data, c.how)));
    EXPECT_EQ(file.damage, "");
    EXPECT_EQ(file.bytes, c.data);
}

// The generated name joins coder and case, which keeps it unique across the combinations;
// googletest rejects duplicate names.
INSTANTIATE_TEST_SUITE_P(Cases, LzwExpansion, testing::Combine(testing::ValuesIn(lzwCoders), testing::ValuesIn(lzwCases())),
                         [](const auto& param) {
                             return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name;
                         });

TEST(Lzw2, KeepsItsTableFromChunkToChunk)
{
    // The second chunk repeats the first: with the table kept it codes to
    // fewer bytes, and an expander that started a new table would fail.
    const Bytes chunk = fixture::musicLikeBytes(4096, 11);
    // 8192 bytes, which is exactly two chunks with the same content.
    const Bytes data = repeated(chunk, 2);
    // The cost of the chunk with a fresh table, the yardstick for the second chunk.
    const std::size_t first = fixture::lzw2(chunk).bytes.size();
    // The growth from one chunk to two is what the second chunk cost. It must be under three
    // quarters of the first: if the first took 2000 bytes, the second may add at most 1499.
    // Otherwise the fixture did not reuse its table and the read below would prove nothing.
    ASSERT_LT(fixture::lzw2(data).bytes.size() - first, first * 3 / 4);
    EXPECT_EQ(onlyFile(archiveOf(fixture::dataForkLzw2(data))).bytes, data);
}

TEST(Lzw2, ClearsItsTableWhenFull)
{
    // About 49 chunks, long enough for the table to fill up along the way.
    const Bytes data = fixture::musicLikeBytes(200000, 12);
    // Makes sure a clear really happens in this data; without one the read would pass and leave
    // that path untested.
    ASSERT_TRUE(anyChunk(fixture::lzw2(data).chunks, [](const ChunkShape& c) { return c.tableCleared; }));
    EXPECT_EQ(onlyFile(archiveOf(fixture::dataForkLzw2(data))).bytes, data);
}

TEST(Lzw, DamagedCodesAreDamageNotGarbage)
{
    // The same steps for LZW/1 (false) and LZW/2 (true); the flag is streamed into the failure
    // message to tell them apart.
    for (const bool second : {false, true}) {
        const Bytes data = fixture::musicLikeBytes(9000, 13);
        ArchiveThread t = second ? fixture::dataForkLzw2(data) : fixture::dataForkLzw1(data);
        // Starts at offset 10 so the first bytes of the stored data stay as they were, then spoils
        // one byte in seven through to the end.
        for (std::size_t i = 10; i < t.stored.size(); i += 7)
            t.stored[i] = 0xFF;  // codes beyond the table
        // onlyFile also requires that the archive itself reports no damage, so bad codes must be
        // charged to the record alone.
        const Listed file = onlyFile(archiveOf(t, "TUNE"));
        EXPECT_EQ(file.damage, "damaged archive: record TUNE has damaged compressed data") << second;
    }
}

TEST(Lzw, DataEndingEarlyIsDamage)
{
    for (const bool second : {false, true}) {
        const Bytes data = fixture::musicLikeBytes(20000, 14);
        ArchiveThread t = second ? fixture::dataForkLzw2(data) : fixture::dataForkLzw1(data);
        // Cut before the archive is built, so the archive's structure is whole and only the
        // compressed data is short. Cutting a finished archive gives other messages, as
        // TruncatedArchivesKeepWhatIsWhole shows.
        t.stored.resize(t.stored.size() / 2);
        EXPECT_EQ(onlyFile(archiveOf(t, "TUNE")).damage,
                  "damaged archive: record TUNE has compressed data that ends early")
            << second;
        // Stating more than the data expands to: the chunks run out.
        ArchiveThread longer = second ? fixture::dataForkLzw2(data) : fixture::dataForkLzw1(data);
        // Twice the 20000 bytes that the chunks expand to.
        longer.threadEof = 40000;
        EXPECT_EQ(onlyFile(archiveOf(longer, "TUNE")).damage,
                  "damaged archive: record TUNE has compressed data that ends early")
            << second;
    }
}

TEST(Lzw, ExpandsNoMoreThanTheStatedLength)
{
    // A thread stating fewer bytes than its chunks hold yields just those
    // (the v3 CRC here is of those bytes).
    const Bytes data = fixture::musicLikeBytes(10000, 15);
    // 5000 lies 904 bytes into the second 4096-byte chunk, so the reader has to stop in the middle
    // of a chunk and not at its edge.
    const Bytes head(data.begin(), data.begin() + 5000);
    ArchiveThread t = fixture::dataForkLzw2(data);
    t.threadEof = 5000;
    // The CRC covers the expanded bytes, and the one the fixture made was for all 10000. It has to
    // be computed again over the first 5000, or the read would end in a CRC failure.
    t.crc = fixture::crc16(head, 0xFFFF);
    EXPECT_EQ(onlyFile(archiveOf(t)).bytes, head);
}

// ---------------------------------------------------------------------------
// Records, names and threads.

TEST(ShrinkItArchive, ListsFilesInArchiveOrderWithTypes)
{
    const Bytes song = fixture::SongBuilder().patterns(2).bytes();
    const Bytes bank = fixture::docBank({{.startPage = 0, .samples = Bytes(300, 0x80)}});
    // One record each of plain, LZW/1 and LZW/2 data, so a reader that lost its place after one
    // kind of thread would misread the next record.
    const Bytes archive = fixture::shrinkItArchive({
        fixture::fileRecord("SONGS:ECHO.MUS", 0xD5, 0x0007, fixture::dataFork(song)),
        fixture::fileRecord("SONGS:ECHO.MUS.WAVE", 0x06, 0x0000, fixture::dataForkLzw1(bank)),
        fixture::fileRecord("PIANO", 0xD8, 0x0002, fixture::dataForkLzw2(bank)),
    });
    const Opened opened = openArchive(archive);
    // ASSERT, because the lines below index three files.
    ASSERT_EQ(opened.files.size(), 3u);
    EXPECT_TRUE(opened.damage.empty());
    EXPECT_EQ(opened.files[0].path, "SONGS/ECHO.MUS");
    EXPECT_EQ(opened.files[0].fileType, 0xD5);
    EXPECT_EQ(opened.files[0].auxType, 0x0007u);
    EXPECT_EQ(opened.files[0].bytes, song);
    EXPECT_EQ(opened.files[1].path, "SONGS/ECHO.MUS.WAVE");
    EXPECT_EQ(opened.files[1].fileType, 0x06);
    EXPECT_EQ(opened.files[1].bytes, bank);
    EXPECT_EQ(opened.files[2].path, "PIANO");
    EXPECT_EQ(opened.files[2].auxType, 0x0002u);
    EXPECT_EQ(opened.files[2].bytes, bank);
    for (const Listed& f : opened.files)
        EXPECT_EQ(f.kind, StoredKind::file);
}

// One stored name and the two forms the reader should give it.
struct NameCase {
    const char* name;
    // A std::string and not a C string, since some cases contain a NUL byte.
    std::string stored;
    // The record's own separator. Only this character splits the name: under '/', the colon in
    // A:B/C is an ordinary character.
    std::uint8_t separator;
    // True puts the name in the record header, false in a filename thread of its own.
    bool inHeader;
    std::uint16_t version;
    std::string path;      // as messages show it
    // Left empty when both forms agree, which the test reads as "same as path".
    std::string safe = {};  // as module names take it, when not the same
};

// googletest calls this to show the parameter; without it a failure would print the struct as raw
// bytes.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

class RecordNames : public testing::TestWithParam<NameCase> {};

TEST_P(RecordNames, BecomeSlashSeparatedPaths)
{
    const NameCase& c = GetParam();
    // The three data bytes do not matter here; the record only has to read without damage, as
    // onlyFile demands.
    ArchiveRecord r = fixture::fileRecord(c.stored, 0xD5, 7, fixture::dataFork({1, 2, 3}));
    // These fields are set before shrinkItArchive lays out the bytes, so its CRCs cover the
    // changed header.
    r.separator = c.separator;
    r.nameInHeader = c.inHeader;
    r.version = c.version;
    const Listed file = onlyFile(fixture::shrinkItArchive({r}));
    EXPECT_EQ(file.path, c.path);
    EXPECT_EQ(file.safePath, c.safe.empty() ? c.path : c.safe);
}

// Cases with a NUL give the length explicitly, 9 for "ECHO.s3m" plus its NUL, because a string
// built from the literal alone would end at that byte. Parts left empty by a leading or doubled
// separator vanish, so ":SONGS::ECHO.MUS" has two parts. A '/' inside a part must not survive as
// it is, or it would look like a folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordNames,
    testing::Values(NameCase{"colon", "SONGS:INTRO:ECHO.MUS", ':', false, 3, "SONGS/INTRO/ECHO.MUS"},
                    NameCase{"slash", "SONGS/ECHO.MUS", '/', false, 3, "SONGS/ECHO.MUS"},
                    NameCase{"backslash", "SONGS\\ECHO.MUS", '\\', false, 3, "SONGS/ECHO.MUS"},
                    NameCase{"colon_is_a_character_under_slash", "A:B/C", '/', false, 3, "A:B/C"},
                    NameCase{"empty_parts_dropped", ":SONGS::ECHO.MUS", ':', false, 3, "SONGS/ECHO.MUS"},
                    NameCase{"old_name_in_header_v1", "SONGS:OLD.MUS", ':', true, 1, "SONGS/OLD.MUS"},
                    NameCase{"old_name_in_header_v0", "OLD.MUS", ':', true, 0, "OLD.MUS"},
                    // Bytes no name part may hold as they are: escaped in
                    // messages, "_" in module names.
                    NameCase{"nul", std::string("ECHO.s3m\0", 9), ':', false, 3, "ECHO.s3m\\x00", "ECHO.s3m_"},
                    NameCase{"nul_inside", std::string("notes.txt\0.x", 12), ':', false, 3, "notes.txt\\x00.x",
                             "notes.txt_.x"},
                    NameCase{"control_characters", "\x1b[2J:X\nconverting other.2mg:FAKE\x7f", ':', false, 3,
                             "\\x1b[2J/X\\x0aconverting other.2mg/FAKE\\x7f", "_[2J/X_converting other.2mg/FAKE_"},
                    NameCase{"slash_inside_a_part", "A/B:C", ':', false, 3, "A\\x2fB/C", "A_B/C"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ShrinkItArchive, SkipsResourceForksAndComments)
{
    const Bytes data = fixture::musicLikeBytes(500, 21);
    ArchiveRecord forked = fixture::fileRecord("FORKED", 0xD5, 7, fixture::resourceFork(Bytes(700, 0x55)));
    // ProDOS storage type 5 marks a file with both a data and a resource fork.
    forked.storageType = 5;
    // Puts the comment first and the data fork last, after the resource fork, so a reader that
    // took the first thread as the file's data would fail.
    forked.threads.insert(forked.threads.begin(), fixture::comment("a comment"));
    forked.threads.push_back(fixture::dataFork(data));
    // A record without a data fork is left out of the listing, and that is not damage.
    ArchiveRecord resourceOnly = fixture::fileRecord("RSRC.ONLY", 0xB3, 0, fixture::resourceFork(Bytes(50, 1)));
    const Opened opened = openArchive(fixture::shrinkItArchive({forked, resourceOnly}));
    ASSERT_EQ(opened.files.size(), 1u);
    EXPECT_EQ(opened.files[0].path, "FORKED");
    // The length of the data fork alone: neither the 700 resource bytes nor the comment count.
    EXPECT_EQ(opened.files[0].length, 500u);
    EXPECT_EQ(opened.files[0].bytes, data);
    EXPECT_TRUE(opened.damage.empty());
}

TEST(ShrinkItArchive, ReadsDiskRecordsAsDiskImages)
{
    // 143360 bytes, or 280 blocks of 512.
    Bytes image(140 * 1024);
    // The block number is mixed into each byte, so blocks returned in the wrong order or twice
    // would not compare equal.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i / 512 + i % 7);
    // Disk data may be stored in the same three ways as a file, and the listing must not depend on
    // which.
    for (const std::uint16_t format : {nufxformat::none, nufxformat::lzw1, nufxformat::lzw2}) {
        const Listed disk = onlyFile(fixture::shrinkItArchive({fixture::diskRecord("MUSIC.DISK", image, format)}));
        EXPECT_EQ(disk.kind, StoredKind::diskImage) << format;
        EXPECT_EQ(disk.length, image.size()) << format;
        // 143360 / 512: the reader lists the block count as the aux type.
        EXPECT_EQ(disk.auxType, 280u) << format;
        EXPECT_EQ(disk.bytes, image) << format;
    }
}

struct RefusedFormat {
    // The thread's format number as stored in the archive.
    std::uint16_t format;
    // How the message names the method. It may contain spaces, which is why the tests are named
    // after the number.
    std::string name;
};

void PrintTo(const RefusedFormat& c, std::ostream* os)
{
    *os << c.name;
}

// One test for each format the reader recognises but cannot expand, plus a number it does not
// know.
class UnsupportedFormats : public testing::TestWithParam<RefusedFormat> {};

TEST_P(UnsupportedFormats, AreRefusedPerRecordWhileOthersRead)
{
    const Bytes song = fixture::SongBuilder().bytes();
    // The four bytes are no real compressed stream. None is needed, because the record is refused
    // by its format number. The readable second record shows that the refusal does not spread.
    const Bytes archive = fixture::shrinkItArchive({
        fixture::fileRecord("SONGS:ECHO.MUS", 0xD5, 7, fixture::dataForkStoredAs(GetParam().format, song, {1, 2, 3, 4})),
        fixture::fileRecord("SONGS:INTRO.MUS", 0xD5, 7, fixture::dataForkLzw2(song)),
    });
    const Opened opened = openArchive(archive);
    ASSERT_EQ(opened.files.size(), 2u);
    EXPECT_EQ(opened.files[0].path, "SONGS/ECHO.MUS");
    // The stated length is still listed although the data cannot be read.
    EXPECT_EQ(opened.files[0].length, song.size());
    // There is no "damaged archive:" in front: an unsupported method is not damage.
    EXPECT_EQ(opened.files[0].damage,
              "record SONGS/ECHO.MUS is compressed with " + GetParam().name + ", which tunePorter does not read");
    EXPECT_EQ(opened.files[1].bytes, song);
}

// Format 9 has no named constant here and covers the fallback message, which must show the number.
INSTANTIATE_TEST_SUITE_P(Formats, UnsupportedFormats,
                         testing::Values(RefusedFormat{nufxformat::squeeze, "Squeeze"},
                                         RefusedFormat{nufxformat::compress12, "12-bit UNIX compress"},
                                         RefusedFormat{nufxformat::compress16, "16-bit UNIX compress"},
                                         RefusedFormat{nufxformat::bzip2, "bzip2"},
                                         RefusedFormat{9, "an unknown method (format 9)"}),
                         [](const auto& param) { return "format" + std::to_string(param.param.format); });

// ---------------------------------------------------------------------------
// CRCs.

TEST(ShrinkItCrc, MasterHeaderMismatchIsReportedAndRecordsStillRead)
{
    const Bytes song = fixture::SongBuilder().bytes();
    // With no record count given, nothing else about the archive is false, so the CRC is the only
    // complaint expected. onlyFile cannot be used because it requires an archive without damage.
    const Opened opened = openArchive(fixture::shrinkItArchive(
        {fixture::fileRecord("ECHO.MUS", 0xD5, 7, fixture::dataFork(song))}, {.recordCount = std::nullopt, .badMasterCrc = true}));
    // Compares the whole list, so an extra message fails the test as much as a missing one.
    EXPECT_EQ(opened.damage, std::vector<std::string>{"the archive's master header fails its CRC check"});
    ASSERT_EQ(opened.files.size(), 1u);
    EXPECT_EQ(opened.files[0].bytes, song);
}

TEST(ShrinkItCrc, RecordHeaderMismatchLeavesTheRecordOut)
{
    const Bytes song = fixture::SongBuilder().bytes();
    ArchiveRecord bad = fixture::fileRecord("SONGS:ECHO.MUS", 0xD5, 7, fixture::dataFork(song));
    // Unlike the master header, where the records are still read, a record with a bad header is
    // not listed. Its name still appears in the message.
    bad.badHeaderCrc = true;
    const Opened opened = openArchive(
        fixture::shrinkItArchive({bad, fixture::fileRecord("SONGS:INTRO.MUS", 0xD5, 7, fixture::dataFork(song))}));
    EXPECT_EQ(opened.damage, std::vector<std::string>{"record SONGS/ECHO.MUS has a header that fails its CRC check"});
    // The record after the bad one is still found, so one failed header does not end the listing.
    ASSERT_EQ(opened.files.size(), 1u);
    EXPECT_EQ(opened.files[0].path, "SONGS/INTRO.MUS");
    EXPECT_EQ(opened.files[0].bytes, song);
}

TEST(ShrinkItCrc, DataMismatchIsDamageNamingTheRecord)
{
    const Bytes data = fixture::musicLikeBytes(9000, 31);
    ArchiveThread lzw1 = fixture::dataForkLzw1(data);
    // Flipping a single bit is enough for a mismatch and leaves lengths and chunks intact, so the
    // data still expands and only the CRC check can object.
    lzw1.stored[0] ^= 0x01;  // the CRC LZW/1 keeps in front of its chunks
    ArchiveThread plain = fixture::dataFork(data);
    plain.crc ^= 0x8000;
    ArchiveThread lzw2 = fixture::dataForkLzw2(data);
    lzw2.crc ^= 0x0100;
    // The message must be the same wherever the CRC is kept: inside the LZW/1 data or in the
    // thread header.
    for (const ArchiveThread& t : {lzw1, plain, lzw2}) {
        EXPECT_EQ(onlyFile(archiveOf(t)).damage, "damaged archive: record SONGS/ECHO.MUS fails its CRC check")
            << t.format;
    }
}

TEST(ShrinkItCrc, ThreadCrcIsCheckedOnlyInVersion3Records)
{
    // Version 1 records (P8 ShrinkIt) carry no thread CRC: the field is not read.
    const Bytes data = fixture::musicLikeBytes(3000, 32);
    ArchiveRecord r = fixture::fileRecord("OLD.MUS", 0xD5, 7, fixture::dataFork(data));
    r.version = 1;
    // A wrong value for this data, as the second half of the test proves.
    r.threads[0].crc = 0;
    EXPECT_EQ(onlyFile(fixture::shrinkItArchive({r})).bytes, data);
    // Only the version changes between the two reads, so the different outcome comes from the
    // version alone.
    r.version = 3;
    EXPECT_EQ(onlyFile(fixture::shrinkItArchive({r})).damage, "damaged archive: record OLD.MUS fails its CRC check");
}

// ---------------------------------------------------------------------------
// Damage to the archive's structure.

TEST(ShrinkItDamage, TruncatedArchivesKeepWhatIsWhole)
{
    // Stored plain in the first record, so its size is also the number of bytes it takes up there.
    const Bytes first = fixture::SongBuilder().bytes();
    const Bytes second = fixture::musicLikeBytes(5000, 41);
    const Bytes whole = fixture::shrinkItArchive({fixture::fileRecord("FIRST.MUS", 0xD5, 7, fixture::dataFork(first)),
                                                  fixture::fileRecord("SECOND", 6, 0, fixture::dataForkLzw2(second))});
    // Cut inside the second record's data.
    Bytes cut(whole.begin(), whole.end() - 100);
    Opened opened = openArchive(cut);
    // The second record's header is complete, so the file is listed. The loss is reported twice,
    // on the file and on the archive.
    ASSERT_EQ(opened.files.size(), 2u);
    EXPECT_EQ(opened.files[0].bytes, first);
    EXPECT_EQ(opened.files[1].damage, "damaged archive: record SECOND runs past the end of the archive");
    EXPECT_EQ(opened.damage, std::vector<std::string>{"the archive ends inside record SECOND"});

    // Cut inside the second record's header.
    const std::size_t secondAt = 48 + 0x3C + 16 * 2 + 32 + first.size();
    // secondAt adds the 48-byte master header, the 0x3C-byte record header, two 16-byte thread
    // headers, 32 bytes for the filename thread and the song: 172 + first.size(). This checks the
    // last byte of the four-byte record signature there, so a change in the builder's layout stops
    // the test instead of cutting at the wrong place.
    ASSERT_EQ(whole[secondAt + 3], 0xD8);
    // Keeps 40 bytes of the second record, less than its 60-byte header.
    cut.assign(whole.begin(), whole.begin() + static_cast<long>(secondAt + 40));
    opened = openArchive(cut);
    ASSERT_EQ(opened.files.size(), 1u);
    EXPECT_EQ(opened.files[0].bytes, first);
    // The record is named by its position, counted from 1, because its name was cut off.
    EXPECT_EQ(opened.damage, std::vector<std::string>{"record 2 is not where the archive places it"});

    // Cut inside the master header.
    opened = openArchive(Bytes(whole.begin(), whole.begin() + 20));
    // 20 of the 48 header bytes are enough to recognise an archive, so this is damage and not a
    // refusal.
    EXPECT_TRUE(opened.archive);
    EXPECT_TRUE(opened.files.empty());
    EXPECT_EQ(opened.damage, std::vector<std::string>{"the archive ends inside its master header"});
}

TEST(ShrinkItDamage, RecordCountLargerThanTheArchiveHolds)
{
    const Bytes song = fixture::SongBuilder().bytes();
    // States 4294967295 records while holding two. The reader must stop where the bytes end, keep
    // both files and report the shortfall.
    const Opened opened = openArchive(fixture::shrinkItArchive(
        {fixture::fileRecord("A.MUS", 0xD5, 7, fixture::dataFork(song)),
         fixture::fileRecord("B.MUS", 0xD5, 7, fixture::dataFork(song))},
        {.recordCount = 0xFFFFFFFF, .badMasterCrc = false}));
    EXPECT_EQ(opened.files.size(), 2u);
    EXPECT_EQ(opened.damage, std::vector<std::string>{"the archive ends after 2 of its 4294967295 records"});
}

TEST(ShrinkItDamage, ContradictingSizes)
{
    const Bytes data = fixture::musicLikeBytes(1000, 42);
    ArchiveThread claimsMore = fixture::dataFork(data);
    // Plain data has as many stored bytes as file bytes, so the two sizes can be compared
    // directly; this thread claims one byte too many.
    claimsMore.threadEof = 1001;
    EXPECT_EQ(onlyFile(archiveOf(claimsMore, "A")).damage, "damaged archive: record A states 1001 bytes but stores 1000");

    ArchiveThread huge = fixture::dataForkLzw2(data);
    huge.threadEof = 0xFFFFFFFF;
    const Listed hugeFile = onlyFile(archiveOf(huge, "A"));
    // The listing repeats the stated length; the limit is applied when the file is read.
    EXPECT_EQ(hugeFile.length, 0xFFFFFFFFu);
    EXPECT_EQ(hugeFile.damage, "record A states a length of 4294967295 bytes, more than tunePorter reads");

    // A disk record of 65536 blocks of 1024 bytes: more than any ProDOS volume.
    ArchiveRecord disk = fixture::diskRecord("BIG.DISK", Bytes(512, 0), nufxformat::lzw2);
    // In a disk record these two fields hold the block count and the block size, so the stated
    // length is 65536 * 1024 = 67108864 bytes, whatever the 512 bytes of data say.
    disk.auxType = 65536;
    disk.storageType = 1024;
    EXPECT_EQ(onlyFile(fixture::shrinkItArchive({disk})).damage,
              "record BIG.DISK states a length of 67108864 bytes, more than tunePorter reads");

    // Thread headers claiming more threads than the archive has bytes for.
    ArchiveRecord many = fixture::fileRecord("MANY", 6, 0, fixture::dataFork(data));
    Bytes archive = fixture::shrinkItArchive({many});
    // Offset 0x0A of the record header, after the 48-byte master header, holds the thread count as
    // four little-endian bytes. Setting the third byte turns 2 into 1048578, whose 16-byte headers
    // would need over 16 MB. The header CRC no longer matches either, but the expected message is
    // about the missing bytes.
    archive[48 + 0x0A + 2] = 0x10;  // thread count $00100002
    const Opened opened = openArchive(archive);
    EXPECT_TRUE(opened.files.empty());
    EXPECT_EQ(opened.damage, std::vector<std::string>{"the archive ends inside the header of record 1"});
}

TEST(ShrinkItDamage, RecordsWhoseNamesCannotBeUsed)
{
    // No name at all, names of separators alone (found by fuzzing), names
    // that would climb folders, and a name longer than any file system's.
    const struct {
        // Goes into the record as it stands. The two long names sit one byte above the 4096-byte
        // limit and far beyond it, at 30 MB; the check after the loop covers the limit itself.
        std::string name;
        bool inHeader;
        // An archive-level message, since a record without a usable name is not listed. It falls
        // back to the record's number when there is no name to show or the name is too long.
        std::string damage;
    } cases[] = {
        {"", true, "record 1 has no filename"},
        {":", false, "record 1 has no filename"},
        {"::", true, "record 1 has no filename"},
        {"SONGS:..:ECHO", false, "record SONGS/../ECHO has \".\" or \"..\" as a name"},
        {".", false, "record . has \".\" or \"..\" as a name"},
        {std::string(4097, 'N'), false, "record 1 has a name longer than 4096 bytes"},
        {std::string(30u << 20, 'N'), false, "record 1 has a name longer than 4096 bytes"},
    };
    for (const auto& c : cases) {
        // Only the first 20 characters, or the 30 MB name would end up in the trace.
        SCOPED_TRACE(c.name.substr(0, 20));
        ArchiveRecord r = fixture::fileRecord(c.name, 6, 0, fixture::dataFork({1}));
        r.nameInHeader = c.inHeader;
        // A good record follows each bad one and must still be listed.
        const Opened opened = openArchive(fixture::shrinkItArchive({r, fixture::fileRecord("B", 6, 0, fixture::dataFork({2}))}));
        ASSERT_EQ(opened.files.size(), 1u);
        EXPECT_EQ(opened.files[0].path, "B");
        EXPECT_EQ(opened.damage, std::vector<std::string>{c.damage});
    }
    // The longest name taken.
    EXPECT_EQ(onlyFile(fixture::shrinkItArchive({fixture::fileRecord(std::string(4096, 'N'), 6, 0,
                                                                     fixture::dataFork({1}))}))
                  .path.size(),
              4096u);
}

// The start of a record is read without expanding the rest, and without the
// checks that need all of it (the CRCs): a record that fails its CRC still
// shows its first bytes, and so do LZW records of many chunks.
TEST(ShrinkItArchive, TheStartOfARecordIsReadAlone)
{
    // Six known bytes followed by about five chunks of data, so damage further on lies well behind
    // the part being asked for.
    const Bytes data = fixture::concat({Bytes{'S', 'O', 'N', 'G', 'O', 'K'}, fixture::musicLikeBytes(20000, 61)});
    ArchiveThread crcFails = fixture::dataFork(data);
    crcFails.crc ^= 0x4000;
    ArchiveThread lzw1 = fixture::dataForkLzw1(data);
    lzw1.stored[0] ^= 0x01;  // the CRC LZW/1 keeps of all its chunks
    ArchiveThread lzw2Damaged = fixture::dataForkLzw2(data);
    lzw2Damaged.stored.resize(lzw2Damaged.stored.size() / 2);  // the later chunks are gone
    ArchiveThread deflateCut = fixture::dataForkStoredAs(nufxformat::deflate, data, fixture::deflated(data, true));
    // The first half of a deflate stream still expands from its beginning.
    deflateCut.stored.resize(deflateCut.stored.size() / 2);
    for (const ArchiveThread& t : {crcFails, lzw1, lzw2Damaged, deflateCut}) {
        disks::OpenedVolume opened = disks::openShrinkItArchive(archiveOf(t));
        ASSERT_TRUE(opened.volume);
        // Confirms that a full read fails; otherwise a good start would say nothing about skipping
        // the later checks.
        EXPECT_FALSE(opened.volume->read(0).ok()) << t.format;
        // Asks file 0 for 6 bytes. It comes after the failed read on the same volume, so that
        // failure must not affect it.
        const disks::StoredBytes start = opened.volume->readStart(0, 6);
        EXPECT_EQ(start.damage, "") << t.format;
        EXPECT_EQ(start.bytes, fixture::slice(data, 0, 6)) << t.format;
    }
    // An unsupported method cannot give even its first bytes, so readStart reports the same
    // refusal as a full read.
    disks::OpenedVolume bzipped = disks::openShrinkItArchive(
        archiveOf(fixture::dataForkStoredAs(nufxformat::bzip2, data, Bytes(40, 1)), "BZIPPED"));
    ASSERT_TRUE(bzipped.volume);
    EXPECT_EQ(bzipped.volume->readStart(0, 6).damage,
              "record BZIPPED is compressed with bzip2, which tunePorter does not read");
}

// Deflate threads (NufxLib's, a zlib stream) expand to exactly their stated
// length, or are damage.
TEST(ShrinkItArchive, DeflateRecordsExpandToTheirStatedLength)
{
    const Bytes data = fixture::musicLikeBytes(30000, 62);
    const Bytes stream = fixture::deflated(data, true);
    ArchiveThread stated = fixture::dataForkStoredAs(nufxformat::deflate, data, stream);
    ArchiveThread statedShort = stated;
    // One byte less than the stream holds is damage here, whereas LZW data with a shorter stated
    // length is simply cut off there (ExpandsNoMoreThanTheStatedLength).
    statedShort.threadEof = 29999;
    ArchiveThread statedLong = stated;
    // The stream finishes properly but one byte short of this, which is reported like a truncated
    // one.
    statedLong.threadEof = 30001;
    ArchiveThread cut = stated;
    // Takes away the four-byte checksum that ends a zlib stream and the last six bytes of deflate
    // data before it.
    cut.stored.resize(cut.stored.size() - 10);
    ArchiveThread garbled = stated;
    garbled.stored[0] ^= 0xFF;  // the zlib header
    const struct {
        // Shown by SCOPED_TRACE only, so spaces are fine here.
        const char* name;
        ArchiveThread thread;
        const char* damage;
    } cases[] = {
        {"whole", stated, ""},
        {"stated one byte short", statedShort, "damaged archive: record F expands past its stated 29999 bytes"},
        {"stated one byte long", statedLong, "damaged archive: record F has compressed data that ends early"},
        {"cut short", cut, "damaged archive: record F has compressed data that ends early"},
        {"garbled", garbled, "damaged archive: record F has damaged compressed data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Listed file = onlyFile(archiveOf(c.thread, "F"));
        EXPECT_EQ(file.damage, c.damage);
        // An empty message marks the one case that must read whole. For the others openArchive has
        // already checked that no bytes came back.
        if (*c.damage == '\0') {
            EXPECT_EQ(file.bytes, data);
        }
    }
}

// ---------------------------------------------------------------------------
// Recognition.

TEST(ShrinkItRecognition, BinaryIIWrappedArchive)
{
    const Bytes song = fixture::SongBuilder().bytes();
    const Bytes archive = fixture::shrinkItArchive({fixture::fileRecord("ECHO.MUS", 0xD5, 7, fixture::dataForkLzw2(song))});
    const Bytes wrapped = fixture::binaryIIWrapped(archive);
    // Binary II works in 128-byte blocks, so padding may follow the archive. The reader must not
    // take it for damage, which onlyFile would report.
    ASSERT_EQ(wrapped.size() % 128, 0u);
    const Listed file = onlyFile(wrapped);
    EXPECT_EQ(file.path, "ECHO.MUS");
    EXPECT_EQ(file.bytes, song);
}

TEST(ShrinkItRecognition, RefusesWhatItKnowsButDoesNotRead)
{
    // A Binary II archive of a plain file.
    Bytes plain = fixture::binaryIIWrapped(fixture::SongBuilder().bytes(), "ECHO.MUS");
    // Here refusal is set and archive is false: the container is recognised, but what it holds is
    // not a ShrinkIt archive.
    Opened opened = openArchive(plain);
    EXPECT_FALSE(opened.archive);
    EXPECT_EQ(opened.refusal, "Binary II archives are not supported, only a ShrinkIt archive inside one");

    // A GS/ShrinkIt self-extracting archive: program code, then the archive at $2EE5.
    Bytes sea(0x2EE5, 0xEA);
    const Bytes archive = fixture::shrinkItArchive({fixture::fileRecord("A", 6, 0, fixture::dataFork({1}))});
    sea.insert(sea.end(), archive.begin(), archive.end());
    // The program is recognised both bare and inside a Binary II wrapper. The wrapped one must get
    // this message and not the general Binary II one, so the reader has to look at the contents
    // first.
    for (const Bytes& b : {sea, fixture::binaryIIWrapped(sea, "SONGS.BSE")}) {
        opened = openArchive(b);
        EXPECT_FALSE(opened.archive);
        EXPECT_EQ(opened.refusal, "GS/ShrinkIt self-extracting archives are not supported");
    }
}

TEST(ShrinkItRecognition, OtherBytesAreNotAnArchive)
{
    // Inputs that are empty, too short or of other kinds, among them "NuFile" in plain ASCII,
    // which the NuFX signature is not: it sets the high bit on alternate letters.
    const std::vector<Bytes> others = {
        {},
        {0x4E, 0xF5, 0x46},
        {'N', 'u', 'F', 'i', 'l', 'e', 0, 0},
        fixture::SongBuilder().bytes(),
        fixture::docBank({}),
        Bytes{0x0A, 0x47, 0x4C},
    };
    for (const Bytes& b : others) {
        const Opened opened = openArchive(b);
        EXPECT_FALSE(opened.archive) << b.size();
        // An empty refusal is the point here: a message would claim that the reader had recognised
        // the format.
        EXPECT_EQ(opened.refusal, "") << b.size();
    }
}

// ---------------------------------------------------------------------------
// Archives made by nulib2, an independent implementation.

struct HostFile {
    std::string hostName;  // with nulib2's "#ttaaaa" type suffix
    std::string path;      // as the reader should list it
    // Type and aux type must repeat the suffix of hostName: #d50007 means 0xD5 and 0x0007.
    std::uint16_t fileType;
    std::uint32_t auxType;
    Bytes bytes;
};

// Writes a small tree of host files for nulib2 to pack. googletest makes a new fixture object for
// each test, so a test may change files or add to the folder without affecting the others.
class Nulib2Archives : public testing::Test {
protected:
    void SetUp() override
    {
        const std::optional<fs::path> found = findNulib2();
        // GTEST_SKIP in SetUp also keeps the test body from running, so no test uses an unset
        // nulib2 path.
        if (!found)
            GTEST_SKIP() << "nulib2 is not installed (apt-get install nulib2); these tests check archives it makes";
        nulib2 = *found;
        const fixture::Wave wave{.startPage = 0, .sizeCode = 0, .samples = fixture::musicLikeBytes(600, 51)};
        // Besides songs and banks, the list has nested folders and an empty file, so paths and
        // zero-length data are checked as well.
        files = {
            {"ECHO.MUS#d50007", "ECHO.MUS", 0xD5, 0x0007, fixture::SongBuilder().patterns(3).cell(0, 0, 0, 40, 1).bytes()},
            {"ECHO.MUS.WAVE#060000", "ECHO.MUS.WAVE", 0x06, 0x0000,
             fixture::docBank({wave, {.startPage = 8, .samples = fixture::noiseBytes(3000)}})},
            {"SONGS/INTRO.MUS#d50007", "SONGS/INTRO.MUS", 0xD5, 0x0007,
             fixture::SongBuilder().patterns(40).orders({0, 1, 2, 3}).bytes()},
            {"SONGS/INST/PIANO#d80002", "SONGS/INST/PIANO", 0xD8, 0x0002, fixture::asifFile("PIANO", wave)},
            {"SONGS/EMPTY#060000", "SONGS/EMPTY", 0x06, 0x0000, {}},
        };
        // Creates the parent folders too, and must come before the files are written into them.
        fs::create_directories(dir.path() / "in" / "SONGS" / "INST");
        for (const HostFile& f : files)
            fixture::writeFile((dir.path() / "in" / f.hostName).string(), f.bytes);
    }

    // Archives the files with `flags` (e.g. "-ae0r") and returns the archive.
    Bytes archiveWith(const std::string& flags)
    {
        // The flags are part of the file name, so archives made with different flags do not
        // overwrite each other.
        const std::string name = "out" + flags + ".shk";
        std::vector<std::string> arguments{flags, (dir.path() / name).string()};
        // Names relative to the input folder, so stored paths begin with SONGS and match
        // HostFile::path. The files below SONGS are reached only if the flags include r, which has
        // nulib2 descend into folders.
        for (const std::string top : {"ECHO.MUS#d50007", "ECHO.MUS.WAVE#060000", "SONGS"})
            arguments.push_back(top);
        EXPECT_EQ(runNulib2(nulib2, dir.path() / "in", arguments, dir.path() / "log"), 0);
        return fixture::readFile((dir.path() / name).string());
    }

    // Checks a listing against files without regard to order, since nulib2 decides in which order
    // it packs a folder. An ASSERT in here leaves only this helper and not the calling test.
    void expectSameFiles(const Opened& opened)
    {
        EXPECT_TRUE(opened.damage.empty()) << opened.damage.front();
        // Equal counts, together with finding each expected path, rule out extra entries.
        ASSERT_EQ(opened.files.size(), files.size());
        for (const HostFile& f : files) {
            const auto listed = std::find_if(opened.files.begin(), opened.files.end(),
                                             [&](const Listed& l) { return l.path == f.path; });
            ASSERT_NE(listed, opened.files.end()) << f.path;
            EXPECT_EQ(listed->fileType, f.fileType) << f.path;
            EXPECT_EQ(listed->auxType, f.auxType) << f.path;
            EXPECT_EQ(listed->kind, StoredKind::file) << f.path;
            EXPECT_EQ(listed->damage, "") << f.path;
            EXPECT_EQ(listed->bytes, f.bytes) << f.path;
        }
    }

    fixture::TempDir dir;
    fs::path nulib2;
    // What expectSameFiles expects. A test that packs something else has to replace this list
    // first.
    std::vector<HostFile> files;
};

TEST_F(Nulib2Archives, Uncompressed)
{
    // The 0 in the flags asks nulib2 for no compression.
    expectSameFiles(openArchive(archiveWith("-ae0r")));
}

TEST_F(Nulib2Archives, Lzw2)
{
    // Without a compression flag nulib2 uses LZW/2. The archive is kept in a variable because it
    // is read twice, bare and wrapped.
    const Bytes archive = archiveWith("-aer");
    expectSameFiles(openArchive(archive));
    expectSameFiles(openArchive(fixture::binaryIIWrapped(archive)));
}

TEST_F(Nulib2Archives, Lzw2OfLargeFiles)
{
    // Enough data to fill the code table more than once, with a stored chunk
    // between. Without the RLE delimiter $DB: NufxLib 3.1.0 writes runs of it
    // longer than 256 bytes wrongly (its own check then fails too).
    Bytes big = fixture::concat(
        {fixture::musicLikeBytes(100000, 52), fixture::noiseBytes(5000), fixture::musicLikeBytes(70001, 53)});
    std::replace(big.begin(), big.end(), std::uint8_t{0xDB}, std::uint8_t{0xDA});
    // Replaces the list from SetUp, so expectSameFiles looks for this one file of 175001 bytes.
    files = {{"BIG.WAVE#060000", "BIG.WAVE", 6, 0, big}};
    fs::remove_all(dir.path() / "in");
    fs::create_directories(dir.path() / "in");
    fixture::writeFile((dir.path() / "in" / files[0].hostName).string(), files[0].bytes);
    EXPECT_EQ(runNulib2(nulib2, dir.path() / "in", {"-ae", (dir.path() / "big.shk").string(), files[0].hostName},
                        dir.path() / "log"),
              0);
    expectSameFiles(openArchive(fixture::readFile((dir.path() / "big.shk").string())));
}

TEST_F(Nulib2Archives, Deflate)
{
    // The z flag selects deflate.
    expectSameFiles(openArchive(archiveWith("-aezr")));
}

TEST_F(Nulib2Archives, Bzip2IsRefused)
{
    const Opened opened = openArchive(archiveWith("-aezzr"));
    // Only this file, a song of 40 patterns, is checked; the test makes no claim about how nulib2
    // stored the others.
    const auto song = std::find_if(opened.files.begin(), opened.files.end(),
                                   [](const Listed& l) { return l.path == "SONGS/INTRO.MUS"; });
    ASSERT_NE(song, opened.files.end());
    EXPECT_EQ(song->damage, "record SONGS/INTRO.MUS is compressed with bzip2, which tunePorter does not read");
}

TEST_F(Nulib2Archives, DiskImages)
{
    // The two common ProDOS floppy sizes, 280 and 1600 blocks.
    for (const std::size_t size : {std::size_t{140 * 1024}, std::size_t{800 * 1024}}) {
        Bytes image(size);
        // The first 16 bytes of a block count up from three times its number and the rest repeat
        // that value. Block 5 starts 15, 16 and so on to 30, then holds 15 throughout. This gives
        // long runs to compress while a misplaced block still shows.
        for (std::size_t i = 0; i < size; ++i)
            image[i] = static_cast<std::uint8_t>((i / 512) * 3 + (i % 512 < 16 ? i : 0));
        fixture::writeFile((dir.path() / "in" / "MUSIC.PO").string(), image);
        // The k flag stores the file as a disk image; the 0 turns compression off, as for files.
        for (const std::string flags : {"-ak0", "-ak"}) {
            // Size and flags both go into the name, as in disk143360-ak0.sdk, so the four archives
            // stay apart.
            const std::string name = "disk" + std::to_string(size) + flags + ".sdk";
            EXPECT_EQ(runNulib2(nulib2, dir.path() / "in", {flags, (dir.path() / name).string(), "MUSIC.PO"},
                                dir.path() / "log"),
                      0);
            const Listed disk = onlyFile(fixture::readFile((dir.path() / name).string()));
            EXPECT_EQ(disk.kind, StoredKind::diskImage) << name;
            EXPECT_EQ(disk.length, size) << name;
            EXPECT_EQ(disk.bytes, image) << name;
        }
    }
}

TEST_F(Nulib2Archives, AgreeWithTheFixturesLzw1)
{
    // nulib2 does not write LZW/1 but reads it: the fixture's LZW/1 archives
    // must extract to the same bytes under nulib2 as under tunePorter.
    const Bytes data = fixture::concat({fixture::musicLikeBytes(20000, 54), fixture::noiseBytes(4096),
                                        Bytes(3000, 0xDB), fixture::musicLikeBytes(777, 55)});
    // Data of four kinds in one file, 27873 bytes: chunks coded with LZW, noise and a long
    // delimiter run. The run can stay in because nulib2 only reads here.
    ArchiveRecord r = fixture::fileRecord("TUNE", 0xD5, 7, fixture::dataForkLzw1(data));
    r.version = 1;
    const Bytes archive = fixture::shrinkItArchive({r, fixture::fileRecord("TUNE2", 6, 0, fixture::dataForkLzw2(data))});
    fixture::writeFile((dir.path() / "lzw.shk").string(), archive);
    // The p flag writes the file's contents to the output, which is caught in "extracted" and
    // compared byte for byte; the second pass replaces the first.
    for (const std::string name : {"TUNE", "TUNE2"}) {
        EXPECT_EQ(runNulib2(nulib2, dir.path(), {"-p", "lzw.shk", name}, dir.path() / "extracted"), 0);
        EXPECT_EQ(fixture::readFile((dir.path() / "extracted").string()), data) << name;
    }
    // The i flag makes nulib2 verify the whole archive, including the CRCs the fixture wrote.
    EXPECT_EQ(runNulib2(nulib2, dir.path(), {"-i", "lzw.shk"}, dir.path() / "log"), 0);
    // The same bytes now go through the reader. Two records rule out onlyFile, and the ASSERT
    // guards the indexing that follows.
    const Opened opened = openArchive(archive);
    ASSERT_EQ(opened.files.size(), 2u);
    EXPECT_EQ(opened.files[0].bytes, data);
    EXPECT_EQ(opened.files[1].bytes, data);
}

}  // namespace
