// Songs laid out as the extraction tools leave them from ProDOS disks: names
// in upper case, type suffixes ("#d50007") on songs, banks and instruments.
#include "s3m/module.h"
#include "soundsmith/song.h"
#include "tests/fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fixture::asifFile;
using fixture::Bytes;
using fixture::docBank;
using fixture::SongBuilder;
using fixture::Wave;

// A one-page looping wave whose bytes say which file it came from.
Wave waveOf(std::uint8_t marker)
{
    return Wave{.startPage = 0, .sizeCode = 0, .firstMode = 0, .secondMode = 0, .samples = {marker, marker, marker}};
}

Bytes bankOf(std::uint8_t marker)
{
    return docBank({waveOf(marker)});
}

class ExtractedDiskTest : public testing::Test {
protected:
    void TearDown() override { freeSong(); }

    // Loads `songName` and returns the first byte of each loaded wave.
    std::vector<int> loadMarkers(const std::string& songName)
    {
        std::vector<int> markers;
        if (loadSoundSmithFile(dir.file(songName)) != 0)
            return {-1};
        for (int k = 0; k < song.instrumentCount; ++k)
            markers.push_back(song.waveData[k]->at(0));
        return markers;
    }

    fixture::TempDir dir;
};

TEST_F(ExtractedDiskTest, BankNamesIgnoreCaseAndTypeSuffixes)
{
    struct Case {
        const char* songName;
        std::vector<const char*> bankNames;  // each bank's marker is its index + 1
        int expectedMarker;
    };
    const Case cases[] = {
        {"tune.ss", {"TUNE.SS.D"}, 1},
        {"TUNE#d50007", {"TUNE.W#c10000"}, 1},
        {"SPACE.HARRIER#d50007", {"SPACE.HARRIER.DOC#C10000"}, 1},
        {"SPACE.HARRIER#d50007", {"space.w"}, 1},
        {"song", {"doc.data#c10000"}, 1},
        // The names keep their order: ".D" before ".W" whatever the case.
        {"tune.ss", {"TUNE.SS.W", "tune.ss.d"}, 2},
        // Several entries stand for one name: the first in byte order.
        {"tune", {"tune.d#c10000", "TUNE.D"}, 2},
        // Exact names win over near matches, even ones earlier in the order.
        {"tune.ss", {"TUNE.SS.D", "tune.ss.W"}, 2},
        {"TUNE#d50007", {"TUNE#d50007.D", "TUNE.D"}, 1},
    };
    for (const Case& c : cases) {
        fixture::TempDir caseDir;
        std::filesystem::path directory = caseDir.path();
        fixture::writeFile((directory / c.songName).string(), SongBuilder().bytes());
        for (std::size_t i = 0; i < c.bankNames.size(); ++i)
            fixture::writeFile((directory / c.bankNames[i]).string(), bankOf(static_cast<std::uint8_t>(i + 1)));
        ASSERT_EQ(loadSoundSmithFile((directory / c.songName).string()), 0) << c.songName;
        ASSERT_EQ(song.instrumentCount, 1) << c.songName;
        EXPECT_EQ(song.waveData[0]->at(0), c.expectedMarker) << c.songName << " with " << c.bankNames[0];
        freeSong();
    }
}

TEST_F(ExtractedDiskTest, InstrumentFilesIgnoreCaseAndTypeSuffixes)
{
    fixture::writeFile(dir.file("SONG#d50007"),
                       SongBuilder().instrument("Piano").instrument("Bass").instrument("Lead.2").bytes());
    fixture::writeFile(dir.file("PIANO"), asifFile("Piano", waveOf(1)));
    fixture::writeFile(dir.file("bass#D80002"), asifFile("Bass", waveOf(2)));
    fixture::writeFile(dir.file("LEAD.2#d80002"), asifFile("Lead.2", waveOf(3)));
    fixture::writeFile(dir.file("LEAD.2"), asifFile("Lead.2", waveOf(4)));  // first in byte order
    EXPECT_EQ(loadMarkers("SONG#d50007"), (std::vector<int>{1, 2, 4}));
}

TEST_F(ExtractedDiskTest, ExactInstrumentFileWinsOverNearMatch)
{
    fixture::writeFile(dir.file("song"), SongBuilder().instrument("Piano").bytes());
    fixture::writeFile(dir.file("PIANO"), asifFile("Piano", waveOf(1)));
    fixture::writeFile(dir.file("Piano"), asifFile("Piano", waveOf(2)));
    EXPECT_EQ(loadMarkers("song"), (std::vector<int>{2}));
}

TEST_F(ExtractedDiskTest, MissingInstrumentIsReportedUnderItsExactName)
{
    fixture::writeFile(dir.file("song"), SongBuilder().instrument("Piano").bytes());
    fixture::writeFile(dir.file("PIANO2"), asifFile("Piano", waveOf(1)));
    testing::internal::CaptureStderr();
    EXPECT_EQ(loadSoundSmithFile(dir.file("song")), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "could not load instrument file: " + dir.file("Piano") + "\n");
}

TEST(ExtractedDiskNames, TypeSuffixIsNoPartOfTitleOrModuleName)
{
    struct Case {
        const char* songPath;
        const char* title;
        const char* output;
        const char* wholeName;
    };
    const Case cases[] = {
        {"dir/SPACE.HARRIER#d50007", "SPACE.HARRIER", "dir/SPACE.s3m", "dir/SPACE.HARRIER.s3m"},
        {"FILE.11", "FILE", "FILE.s3m", "FILE.11.s3m"},
        {"TUNE#D50007", "TUNE", "TUNE.s3m", "TUNE.s3m"},
        {"dir/tune.ss", "tune", "dir/tune.s3m", "dir/tune.ss.s3m"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(defaultTitle(c.songPath), c.title) << c.songPath;
        EXPECT_EQ(defaultOutputName(c.songPath), c.output) << c.songPath;
        EXPECT_EQ(wholeNameOutputName(c.songPath), c.wholeName) << c.songPath;
    }
}

}  // namespace
