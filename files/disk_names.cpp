#include "files/disk_names.h"

#include "files/descriptors.h"
#include "files/folder.h"
#include "files/paths.h"

#include <algorithm>
#include <cstdint>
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

}  // namespace

std::string foldedName(std::string_view name)
{
    std::string folded(name);
    std::transform(folded.begin(), folded.end(), folded.begin(), lowerAscii);
    return folded;
}

namespace {

bool isTypeSuffix(std::string_view text)
{
    return text.size() == suffixLength && text[0] == '#' && std::all_of(text.begin() + 1, text.end(), isHexDigit);
}

// Compares two names as folded to lower case.
bool foldedLess(std::string_view a, std::string_view b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(lowerAscii(x)) < static_cast<unsigned char>(lowerAscii(y));
    });
}

// One listing of a directory: every entry's name in byte order, which of them
// are regular files (or links to them), and the regular files by the names
// they stand for. Each name is held once; the index refers to it.
struct Listing {
    std::vector<std::string> names;
    std::vector<bool> regular;
    // Entries of regular files, each as 2 x its place in `names`, plus 1 for
    // the name before its type suffix (an entry with a suffix stands there
    // twice: under its own name and under the name before the suffix);
    // sorted by that name folded to lower case, then by the entry's byte order.
    std::vector<std::uint32_t> byFoldedName;
    // The directory was read to its end: a name it lacks is not there.
    bool whole = false;

    std::string_view standsFor(std::uint32_t item) const
    {
        const std::string_view name = names[item / 2];
        return (item & 1) != 0 ? name.substr(0, name.size() - suffixLength) : name;
    }

    bool has(std::string_view name) const { return std::binary_search(names.begin(), names.end(), name); }
};

Listing listingOf(const std::string& directory)
{
    Listing listing;
    std::error_code error;
    std::filesystem::directory_iterator it(directory.empty() ? "." : directory, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::error_code statError;
        listing.names.push_back(it->path().filename().string());
        listing.regular.push_back(it->is_regular_file(statError));
    }
    listing.whole = !error;
    // Sort the names and their kinds together, by the names' byte order.
    std::vector<std::uint32_t> order(listing.names.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return listing.names[a] < listing.names[b]; });
    std::vector<std::string> names;
    std::vector<bool> regular;
    names.reserve(order.size());
    regular.reserve(order.size());
    for (const std::uint32_t i : order) {
        names.push_back(std::move(listing.names[i]));
        regular.push_back(listing.regular[i]);
    }
    listing.names = std::move(names);
    listing.regular = std::move(regular);

    for (std::uint32_t i = 0; i < listing.names.size(); ++i) {
        if (!listing.regular[i])
            continue;
        const std::string_view name = listing.names[i];
        listing.byFoldedName.push_back(2 * i);
        if (name.size() >= suffixLength && isTypeSuffix(name.substr(name.size() - suffixLength)))
            listing.byFoldedName.push_back(2 * i + 1);
    }
    std::sort(listing.byFoldedName.begin(), listing.byFoldedName.end(), [&](std::uint32_t a, std::uint32_t b) {
        const std::string_view x = listing.standsFor(a);
        const std::string_view y = listing.standsFor(b);
        if (foldedLess(x, y))
            return true;
        if (foldedLess(y, x))
            return false;
        return a / 2 < b / 2;
    });
    return listing;
}

// While a KeptListings exists, the listing of each directory asked for, by
// its absolute path. The program never changes its working directory, so
// that is read once.
int keptScopes = 0;
std::map<std::string, Listing> keptListings;

const std::string& workingDirectory()
{
    static const std::string directory = [] {
        std::error_code error;
        const std::filesystem::path path = std::filesystem::current_path(error);
        return error ? std::string() : path.string();
    }();
    return directory;
}

std::string keyOf(const std::string& directory)
{
    if (!directory.empty() && directory.front() == '/')
        return directory;
    if (workingDirectory().empty())
        return directory;
    return workingDirectory() + "/" + directory;
}

// The kept listing of `directory`, taken now when it is not kept yet.
const Listing& keptListingOf(const std::string& directory)
{
    std::string key = keyOf(directory);
    auto kept = keptListings.find(key);
    if (kept == keptListings.end())
        kept = keptListings.emplace(std::move(key), listingOf(directory)).first;
    return kept->second;
}

// The listing of `directory`: taken afresh, or, while a KeptListings exists,
// taken once and kept for the rest of the run. A batch looks for the bank of
// every song that has none, and listing the directory again for each of them
// made converting a directory quadratic in its size.
const Listing& listingFor(const std::string& directory, Listing& fresh)
{
    if (keptScopes == 0) {
        fresh = listingOf(directory);
        return fresh;
    }
    return keptListingOf(directory);
}

std::vector<std::string> regularNames(const Listing& listing)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < listing.names.size(); ++i)
        if (listing.regular[i])
            names.push_back(listing.names[i]);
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

KeptListings::KeptListings()
{
    ++keptScopes;
}

KeptListings::~KeptListings()
{
    if (--keptScopes == 0) {
        keptListings.clear();
        forgetKeptCompanions();
        closeFinishedDescriptors();
    }
}

std::vector<std::string> looseMatches(const std::vector<std::string>& paths)
{
    std::vector<std::string> matches;
    if (paths.empty())
        return matches;
    const std::string directory = paths.front().substr(0, fileNamePart(paths.front()));
    Listing fresh;
    const Listing& listing = listingFor(directory, fresh);
    for (const std::string& path : paths) {
        const std::string_view name = std::string_view(path).substr(fileNamePart(path));
        auto entry = std::lower_bound(listing.byFoldedName.begin(), listing.byFoldedName.end(), name,
                                      [&](std::uint32_t item, std::string_view key) {
                                          return foldedLess(listing.standsFor(item), key);
                                      });
        for (; entry != listing.byFoldedName.end() && equalIgnoringCase(listing.standsFor(*entry), name); ++entry)
            matches.push_back(directory + listing.names[*entry / 2]);
    }
    return matches;
}

std::vector<std::string> listRegularFiles(const std::string& directory)
{
    if (keptScopes > 0 && keptListings.find(keyOf(directory)) == keptListings.end())
        return regularNames(keptListingOf(directory));
    return regularNames(listingOf(directory));
}

std::optional<bool> keptListingHolds(std::string_view path)
{
    if (keptScopes == 0)
        return std::nullopt;
    const std::size_t namePart = fileNamePart(path);
    const auto kept = keptListings.find(keyOf(std::string(path.substr(0, namePart))));
    if (kept == keptListings.end() || !kept->second.whole)
        return std::nullopt;
    return kept->second.has(path.substr(namePart));
}

bool keptListingLacks(std::string_view path)
{
    return keptListingHolds(path) == false;
}

bool keepingListings()
{
    return keptScopes > 0;
}
