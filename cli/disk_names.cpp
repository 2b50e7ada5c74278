#include "cli/disk_names.h"

#include "cli/paths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

constexpr std::size_t suffixLength = 7;  // "#" and six hexadecimal digits

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

bool isTypeSuffix(std::string_view text)
{
    return text.size() == suffixLength && text[0] == '#' && std::all_of(text.begin() + 1, text.end(), isHexDigit);
}

// The regular files (or links to them) of `directory`, sorted by byte value.
std::vector<std::string> regularFiles(const std::string& directory)
{
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator it(directory.empty() ? "." : directory, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::error_code statError;
        if (it->is_regular_file(statError))
            names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::size_t typeSuffixLength(std::string_view path)
{
    const std::string_view name = path.substr(fileNamePart(path));
    if (name.size() < suffixLength || !isTypeSuffix(name.substr(name.size() - suffixLength)))
        return 0;
    return suffixLength;
}

std::string withoutTypeSuffix(std::string_view path)
{
    return std::string(path.substr(0, path.size() - typeSuffixLength(path)));
}

bool standsFor(std::string_view entry, std::string_view name)
{
    if (equalIgnoringCase(entry, name))
        return true;
    return entry.size() == name.size() + suffixLength && isTypeSuffix(entry.substr(name.size())) &&
           equalIgnoringCase(entry.substr(0, name.size()), name);
}

std::vector<std::string> looseMatches(const std::vector<std::string>& paths)
{
    std::vector<std::string> matches;
    if (paths.empty())
        return matches;
    const std::string directory = paths.front().substr(0, fileNamePart(paths.front()));
    const std::vector<std::string> entries = regularFiles(directory);
    for (const std::string& path : paths) {
        const std::string_view name = std::string_view(path).substr(fileNamePart(path));
        for (const std::string& entry : entries)
            if (standsFor(entry, name))
                matches.push_back(directory + entry);
    }
    return matches;
}
