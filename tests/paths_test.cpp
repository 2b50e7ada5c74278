#include "files/paths.h"
#include "tests/fixtures.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

struct NamePartCase {
    std::string path;
    std::string namePart;
};

void PrintTo(const NamePartCase& c, std::ostream* out)
{
    *out << '"' << c.path << '"';
}

class FileNamePartTest : public testing::TestWithParam<NamePartCase> {};

TEST_P(FileNamePartTest, FindsTheNameAfterTheLastSeparator)
{
    const auto& [path, namePart] = GetParam();
    EXPECT_EQ(path.substr(fileNamePart(path)), namePart);
}

INSTANTIATE_TEST_SUITE_P(Paths, FileNamePartTest,
                         testing::Values(NamePartCase{"dir/song", "song"}, NamePartCase{"song", "song"},
                                         // a backslash is an ordinary character of a name
                                         NamePartCase{"c:\\x/y", "y"}, NamePartCase{"we\\ird/b.ss", "b.ss"},
                                         NamePartCase{"a\\b", "a\\b"},
                                         NamePartCase{"c:song", "c:song"},  // a drive prefix does not separate
                                         NamePartCase{"dir/", ""}, NamePartCase{"", ""},
                                         NamePartCase{"/abs/dir/song.ss", "song.ss"}));

struct ExtensionCase {
    std::string path;
    std::optional<std::string> extension;
};

void PrintTo(const ExtensionCase& c, std::ostream* out)
{
    *out << '"' << c.path << '"';
}

class FileExtensionTest : public testing::TestWithParam<ExtensionCase> {};

TEST_P(FileExtensionTest, FindsTheLastDotOfTheNamePart)
{
    const auto& [path, extension] = GetParam();
    const auto dot = fileExtension(path);
    ASSERT_EQ(dot.has_value(), extension.has_value());
    if (dot) {
        EXPECT_EQ(path.substr(*dot), *extension);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, FileExtensionTest,
                         testing::Values(ExtensionCase{"old.dir/song", std::nullopt},
                                         ExtensionCase{"dir/song.ss", ".ss"}, ExtensionCase{"a.b.c", ".c"},
                                         ExtensionCase{"dir/.song", ".song"}, ExtensionCase{"song.", "."},
                                         ExtensionCase{"x\\y.z/w", std::nullopt},  // name part is w
                                         ExtensionCase{"x.y\\z", ".y\\z"},
                                         ExtensionCase{"song", std::nullopt}, ExtensionCase{"", std::nullopt}));

TEST(OpenFile, OpensARegularFileAndRefusesDirectoriesAndMissingFiles)
{
    fixture::TempDir dir;
    fixture::writeFile(dir.file("song"), {1, 2, 3});
    EXPECT_NE(openFile(dir.file("song"), "rb"), nullptr);
    EXPECT_EQ(openFile(dir.path().string(), "rb"), nullptr);
    EXPECT_EQ(openFile(dir.file("missing"), "rb"), nullptr);
}

}  // namespace
