#include "cli/output_names.h"

#include "common/report.h"
#include "common/settings.h"
#include "files/disk_names.h"
#include "files/paths.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace {

constexpr std::size_t titleCharacters = 27;
constexpr std::size_t longestTitleExtension = 4;  // counting the dot
constexpr std::string_view moduleExtension = ".s3m";

}  // namespace

// A ProDOS type suffix ("#d50007") kept by the extraction tools is no part
// of the title or of the module's name.
std::string defaultTitle(const std::string& songPath)
{
    const std::string songName = withoutTypeSuffix(songPath);
    const std::string_view path = songName;
    const std::size_t namePart = fileNamePart(path);
    std::size_t end = path.size();
    if (const auto dot = fileExtension(path); dot && path.size() - *dot <= longestTitleExtension)
        end = *dot;
    return std::string(path.substr(namePart, std::min(end - namePart, titleCharacters)));
}

std::string defaultOutputName(const std::string& songPath)
{
    const std::string songName = withoutTypeSuffix(songPath);
    const std::size_t end = fileExtension(songName).value_or(songName.size());
    return songName.substr(0, end).append(moduleExtension);
}

std::string wholeNameOutputName(const std::string& songPath)
{
    return withoutTypeSuffix(songPath).append(moduleExtension);
}

namespace {

// The working directory, asked for once: the program never changes it.
const std::filesystem::path& workingDirectory()
{
    static const std::filesystem::path directory = [] {
        std::error_code error;
        std::filesystem::path path = std::filesystem::current_path(error);
        return error ? std::filesystem::path() : path;
    }();
    return directory;
}

// `path` made absolute and lexically normal ("a/./b" and "a//b" are "a/b").
std::string absolutePath(const std::string& path)
{
    const std::filesystem::path given(path);
    if (given.is_absolute() || workingDirectory().empty())
        return given.lexically_normal().string();
    return (workingDirectory() / given).lexically_normal().string();
}

}  // namespace

void WrittenModules::add(const std::string& module, const std::string& songPath)
{
    songs_[absolutePath(module)] = absolutePath(songPath);
}

bool WrittenModules::writtenForAnotherSong(const std::string& module, const std::string& songPath) const
{
    const auto entry = songs_.find(absolutePath(module));
    return entry != songs_.end() && entry->second != absolutePath(songPath);
}

OutputChoice chooseOutputName(const std::string& songPath, const std::optional<std::string>& outputName,
                              const WrittenModules& written)
{
    if (outputName)
        return {*outputName, OutputNaming::given};
    const std::string usual = defaultOutputName(songPath);
    if (!written.writtenForAnotherSong(usual, songPath))
        return {usual, OutputNaming::chosen};
    const std::string instead = wholeNameOutputName(songPath);
    if (verbosity >= 1)
        say("writing %s instead of %s\n", instead.c_str(), usual.c_str());
    return {instead, OutputNaming::chosen};
}
