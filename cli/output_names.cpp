#include "cli/output_names.h"

#include "common/report.h"
#include "common/settings.h"
#include "files/disk_names.h"
#include "files/paths.h"

#include <algorithm>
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

void WrittenModules::add(const std::string& module, const std::string& songPath)
{
    const auto moduleFile = identityOf(module);
    const auto songFile = identityOf(songPath);
    if (moduleFile && songFile)
        songs_[*moduleFile] = *songFile;
}

bool WrittenModules::writtenForAnotherSong(const std::string& module, const std::string& songPath) const
{
    const auto moduleFile = identityOf(module);
    if (!moduleFile)
        return false;
    const auto entry = songs_.find(*moduleFile);
    return entry != songs_.end() && identityOf(songPath) != entry->second;
}

std::string chooseOutputName(const std::string& songPath, const std::optional<std::string>& outputName,
                             const WrittenModules& written)
{
    if (outputName)
        return *outputName;
    const std::string usual = defaultOutputName(songPath);
    if (!written.writtenForAnotherSong(usual, songPath))
        return usual;
    const std::string instead = wholeNameOutputName(songPath);
    if (verbosity >= 1)
        say("writing %s instead of %s\n", instead.c_str(), usual.c_str());
    return instead;
}
