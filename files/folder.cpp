#include "files/folder.h"

#include "files/disk_names.h"
#include "files/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// Reads from `file` until its end or `limit` bytes. A regular file is read in
// one call where its size allows; anything else in pieces.
bool readUpTo(std::FILE* file, std::size_t limit, std::uint64_t size, std::vector<std::uint8_t>& bytes)
{
    constexpr std::size_t piece = 65536;
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size > 0 ? size : piece, limit)));
    std::size_t done = 0;
    while (done < limit) {
        if (done == bytes.size())
            bytes.resize(std::min(limit, done + piece));
        const std::size_t got = std::fread(bytes.data() + done, 1, bytes.size() - done, file);
        done += got;
        if (got == 0)
            break;
    }
    bytes.resize(done);
    return !std::ferror(file);
}

}  // namespace

std::string DirectoryFolder::pathOf(std::string_view name) const
{
    std::string path = directory_;
    path += name;
    return path;
}

FolderFile DirectoryFolder::read(std::string_view name, std::size_t limit) const
{
    FolderFile result;
    const File file = openFile(pathOf(name), "rb");
    if (!file) {
        result.reason = std::strerror(errno);
        return result;
    }
    struct stat info {};
    const bool known = fstat(fileno(file.get()), &info) == 0;
    const std::uint64_t size = known && S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
    result.identity = identityOfOpen(fileno(file.get()));
    if (!readUpTo(file.get(), limit, size, result.bytes)) {
        result.outcome = FolderFile::Outcome::unreadable;
        result.reason = std::strerror(errno);
        result.bytes.clear();
        return result;
    }
    result.outcome = FolderFile::Outcome::read;
    return result;
}

std::vector<std::string> DirectoryFolder::looseMatches(const std::vector<std::string>& names) const
{
    std::vector<std::string> paths;
    for (const std::string& name : names)
        paths.push_back(pathOf(name));
    std::vector<std::string> matches = ::looseMatches(paths);
    for (std::string& match : matches)
        match.erase(0, directory_.size());
    return matches;
}

FolderAndName splitPath(const std::string& path)
{
    const std::size_t namePart = fileNamePart(path);
    return {DirectoryFolder(path.substr(0, namePart)), path.substr(namePart)};
}
