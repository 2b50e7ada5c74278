#include "files/disk_names.h"

#include "files/paths.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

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

std::string folded(std::string_view name)
{
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), lowerAscii);
    return lower;
}

// The regular files of one directory by the names they stand for, folded to
// lower case: each entry under its own name and, when it ends in a type
// suffix, under the name before the suffix too; sorted by that name, then by
// the entry's byte order.
using Listing = std::vector<std::pair<std::string, std::string>>;

Listing indexedListing(const std::string& directory)
{
    Listing listing;
    for (std::string& entry : regularFiles(directory)) {
        const std::string_view name = entry;
        if (name.size() >= suffixLength && isTypeSuffix(name.substr(name.size() - suffixLength)))
            listing.emplace_back(folded(name.substr(0, name.size() - suffixLength)), entry);
        listing.emplace_back(folded(name), std::move(entry));
    }
    std::sort(listing.begin(), listing.end());
    return listing;
}

// While a KeptListings exists, the listing of each directory asked for, by
// its absolute path.
int keptScopes = 0;
std::map<std::string, Listing> keptListings;

// The listing of `directory`: taken afresh, or, while a KeptListings exists,
// taken once and kept for the rest of the run. A batch looks for the bank of
// every song that has none, and listing the directory again for each of them
// made converting a directory quadratic in its size.
const Listing& listingOf(const std::string& directory, Listing& fresh)
{
    if (keptScopes == 0) {
        fresh = indexedListing(directory);
        return fresh;
    }
    std::error_code error;
    std::string path = std::filesystem::absolute(directory.empty() ? "." : directory, error).string();
    if (error)
        path = directory;
    auto kept = keptListings.find(path);
    if (kept == keptListings.end())
        kept = keptListings.emplace(std::move(path), indexedListing(directory)).first;
    return kept->second;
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

KeptListings::KeptListings()
{
    ++keptScopes;
}

KeptListings::~KeptListings()
{
    if (--keptScopes == 0)
        keptListings.clear();
}

std::vector<std::string> looseMatches(const std::vector<std::string>& paths)
{
    std::vector<std::string> matches;
    if (paths.empty())
        return matches;
    const std::string directory = paths.front().substr(0, fileNamePart(paths.front()));
    Listing fresh;
    const Listing& listing = listingOf(directory, fresh);
    for (const std::string& path : paths) {
        const std::string name = folded(std::string_view(path).substr(fileNamePart(path)));
        auto entry = std::lower_bound(listing.begin(), listing.end(), name,
                                      [](const auto& item, const std::string& key) { return item.first < key; });
        for (; entry != listing.end() && entry->first == name; ++entry)
            matches.push_back(directory + entry->second);
    }
    return matches;
}
